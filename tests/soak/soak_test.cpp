// The soak: the real program of the test build, run by a user's hands over
// and over for a while (PELKORA_SOAK_SECONDS, default 180), a run started
// every few seconds: a mode in the result window, a mode that pastes in
// place, and the mode menu, in turn, over a selection in the editor. The
// memory of the program and of every process it started is sampled all the
// while (PELKORA_SOAK_SAMPLE_SECONDS, default 5) into PELKORA_SOAK_OUT
// (memory.csv, runs.csv, summary.txt). scripts/soak runs it on a private
// desktop and explains the rule that decides whether the memory stayed flat;
// the rule itself is flatness() below.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using test::Piece;
using test::Scenario;
using test::sse_event;
using test::text_json;

double env_number(const char* name, double fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    char* end = nullptr;
    const double n = std::strtod(value, &end);
    return end && *end == '\0' && n > 0 ? n : fallback;
}

// ---- memory of a process tree ----------------------------------------------

struct ProcessMemory {
    pid_t pid = 0;
    std::string name;
    long pss_kb = 0;
    long dirty_kb = 0;  // Private_Dirty: written pages this process holds alone
};

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

void add_tree(pid_t pid, std::vector<pid_t>& out) {
    out.push_back(pid);
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream children(task.path() / "children");
        pid_t child = 0;
        while (children >> child) add_tree(child, out);
    }
}

std::vector<ProcessMemory> tree_memory(pid_t root) {
    std::vector<pid_t> pids;
    add_tree(root, pids);
    std::vector<ProcessMemory> out;
    for (pid_t pid : pids) {
        ProcessMemory m{pid, first_line("/proc/" + std::to_string(pid) + "/comm")};
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        if (!rollup) continue;  // gone meanwhile
        std::string key;
        long kb = 0;
        std::string line;
        while (std::getline(rollup, line)) {
            std::istringstream fields(line);
            if (!(fields >> key >> kb)) continue;
            if (key == "Pss:") m.pss_kb = kb;
            if (key == "Private_Dirty:") m.dirty_kb = kb;
        }
        out.push_back(std::move(m));
    }
    return out;
}

struct Sample {
    double seconds = 0;
    std::size_t runs = 0;
    std::vector<ProcessMemory> processes;
    long pss_kb() const {
        long sum = 0;
        for (const auto& p : processes) sum += p.pss_kb;
        return sum;
    }
    long dirty_kb() const {
        long sum = 0;
        for (const auto& p : processes) sum += p.dirty_kb;
        return sum;
    }
};

// ---- the rule --------------------------------------------------------------

struct Trend {
    double slope_kb_per_s = 0;
    double residual_sd_kb = 0;
    double rise_kb = 0;  // the fitted line's rise across the window
    double kb_per_run = 0;
    double mb_per_hour = 0;
    bool grows = false;
};

// What a sample is judged by: a total, or one process's figure.
using Measure = std::function<double(const Sample&)>;
const Measure kTotalPss = [](const Sample& s) { return static_cast<double>(s.pss_kb()); };
const Measure kTotalDirty = [](const Sample& s) { return static_cast<double>(s.dirty_kb()); };

// Least squares of memory against time over the samples after the warm-up.
// It grows when both hold: the slope is above `bound` KB a run (10 over an
// hour: about 12 MB an hour at a run every 3 s, a fifth of a leak of 50 KB a
// run), and the line's rise across the window is above twice the residual
// standard deviation (a rise the noise does not explain: the web process's
// collector and the allocator move the total by a few MB either way).
Trend flatness(const std::vector<Sample>& samples, const Measure& kb, double bound) {
    Trend t;
    const std::size_t n = samples.size();
    if (n < 3) return t;
    double mx = 0, my = 0;
    for (const auto& s : samples) {
        mx += s.seconds;
        my += kb(s);
    }
    mx /= n;
    my /= n;
    double sxx = 0, sxy = 0;
    for (const auto& s : samples) {
        const double y = kb(s);
        sxx += (s.seconds - mx) * (s.seconds - mx);
        sxy += (s.seconds - mx) * (y - my);
    }
    if (sxx <= 0) return t;
    t.slope_kb_per_s = sxy / sxx;
    double ss = 0;
    for (const auto& s : samples) {
        const double y = kb(s);
        const double r = y - (my + t.slope_kb_per_s * (s.seconds - mx));
        ss += r * r;
    }
    t.residual_sd_kb = std::sqrt(ss / static_cast<double>(n - 2));
    const double window = samples.back().seconds - samples.front().seconds;
    const double runs = static_cast<double>(samples.back().runs - samples.front().runs);
    t.rise_kb = t.slope_kb_per_s * window;
    t.kb_per_run = runs > 0 ? t.rise_kb / runs : 0;
    t.mb_per_hour = t.slope_kb_per_s * 3600 / 1024;
    t.grows = t.kb_per_run > bound && t.rise_kb > 2 * t.residual_sd_kb;
    return t;
}

TEST(SoakRule, CatchesALeakOfFiftyKilobytesARunAndNotNoiseOrAFlatLine) {
    // A run every 3 s, a sample every 10 s, over 40 minutes.
    const auto series = [](double kb_per_run, double noise_kb) {
        std::vector<Sample> out;
        unsigned seed = 7;
        for (int i = 0; i <= 240; ++i) {
            seed = seed * 1103515245u + 12345u;
            const double jitter = noise_kb * ((seed >> 16) % 2001 / 1000.0 - 1.0);
            Sample s{i * 10.0, static_cast<std::size_t>(i * 10 / 3), {}};
            s.processes.push_back({1, "p", static_cast<long>(300000 + kb_per_run * s.runs + jitter),
                                   static_cast<long>(100000 + kb_per_run * s.runs + jitter)});
            out.push_back(s);
        }
        return out;
    };
    struct Case {
        double kb_per_run, noise_kb;
        bool grows;
    } cases[] = {{0, 0, false}, {0, 8000, false}, {2, 3000, false},
                 {50, 0, true}, {50, 4000, true}, {30, 8000, true}};
    for (const auto& c : cases) {
        const auto samples = series(c.kb_per_run, c.noise_kb);
        EXPECT_EQ(flatness(samples, kTotalPss, 10).grows, c.grows) << c.kb_per_run << " KB a run";
        EXPECT_EQ(flatness(samples, kTotalDirty, 10).grows, c.grows) << c.kb_per_run << " KB a run";
    }
    // A single step up (another program mapping the same libraries) is not a trend.
    auto step = series(0, 500);
    for (std::size_t i = step.size() / 2; i < step.size(); ++i) step[i].processes[0].pss_kb += 6000;
    EXPECT_FALSE(flatness({step.begin(), step.begin() + 100}, kTotalPss, 10).grows);
}

// ---- the soak --------------------------------------------------------------

const std::string kLine = "Labas vakaras visiems.";
const std::string kText = kLine + "\nRytoj ryte lis, todėl susitikimą perkeliame į kavinę.\n";

enum class Kind { window, inline_paste, menu };
const char* name_of(Kind k) {
    switch (k) {
        case Kind::window:
            return "window";
        case Kind::inline_paste:
            return "inline";
        case Kind::menu:
            return "menu";
    }
    return "?";
}

struct RunRecord {
    double seconds;
    Kind kind;
    bool ok;
    std::string why;
};

class Soak : public Scenario {
protected:
    // Polls less often than the tests do: an hour of 50 ms questions to the
    // page would be a load of its own.
    static bool until(const std::function<bool()>& done, std::chrono::milliseconds deadline = 30s,
                      std::chrono::milliseconds step = 200ms) {
        const auto end = Clock::now() + deadline;
        while (Clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(step);
        }
        return done();
    }

    // The program's window of that width on screen, as the X server has it:
    // the page itself is asked once a run at most, so that the soak's own
    // questions weigh little in what it measures.
    bool on_screen(int width) {
        for (const auto& w : probe.windows_of(program().pid()))
            if (w.viewable && w.width == width) return true;
        return false;
    }
    static constexpr int kResultWidth = 470, kMenuWidth = 360;

    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    // Without reaping it: the program's own handle still waits for it at the end.
    bool alive() {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(program().pid()), &info,
                      WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // The answer streams in three parts, a little apart.
    static test::ScriptedResponse streamed(const std::vector<std::string>& parts) {
        test::ScriptedResponse r;
        r.headers = {{"Content-Type", "text/event-stream"}};
        r.framing = test::Framing::chunked;
        for (const auto& part : parts) r.body.push_back(Piece{sse_event(text_json(part)), 80ms});
        return r;
    }

    // One run as a user starts it; empty when it did what it should, else why not.
    std::string run(Kind kind, std::size_t number) {
        const std::size_t before = requests_;
        const std::string answer = "Atsakymas " + std::to_string(number) + ".";
        // In place, the line comes back with its last sign turned: the text
        // changes each time and keeps its length.
        const std::string line = number % 8 == 5 ? kLine : kLine.substr(0, kLine.size() - 1) + "!";
        if (kind == Kind::inline_paste)
            server.push(streamed({line.substr(0, 6), line.substr(6, 8), line.substr(14)}));
        else
            server.push(streamed({"Atsakymas ", std::to_string(number), "."}));

        switch (kind) {
            case Kind::window:
                if (!editor->select_all() || !move_pointer(500 + 10 * (number % 20), 300))
                    return "selecting";
                if (!editor->press({"ctrl+shift+1"})) return "pressing the hotkey";
                break;
            case Kind::inline_paste:
                if (!editor->select_range(0, kLine.size())) return "selecting";
                if (!editor->press({"ctrl+shift+8"})) return "pressing the hotkey";
                break;
            case Kind::menu:
                if (!editor->select_all()) return "selecting";
                if (!editor->press({"ctrl+space"})) return "pressing the menu hotkey";
                if (!until([&] { return on_screen(kMenuWidth); })) return "no menu";
                if (!keys("2")) return "picking a mode";
                break;
        }
        if (!server.wait_for_requests(before + 1, 30s)) return "no request reached the stand-in";
        requests_ = before + 1;
        const auto body = server.requests().back().body;
        if (body.find(kind == Kind::inline_paste ? "Labas vakaras visiems" : "perkeliame") ==
            std::string::npos)
            return "the request lacks the selection";

        if (kind == Kind::inline_paste) {
            const std::string expected = line + kText.substr(kLine.size());
            if (editor->save_until(expected) != expected) return "the answer was not pasted";
            if (on_screen(kResultWidth)) return "the answer went to the result window";
            if (!until([] { return test::clipboard_text() == "soak clipboard"; }))
                return "the clipboard was not given back";
            return "";
        }
        if (!until([&] { return on_screen(kResultWidth); })) return "no result window";
        if (read_pages_) {
            if (!until(
                    [&] {
                        const auto text = page_text("result");
                        return text.find(answer) != std::string::npos &&
                               text.find("Kopijuoti") != std::string::npos;
                    },
                    30s, 500ms))
                return "the answer did not show: " + page_text("result").substr(0, 200);
        } else {
            std::this_thread::sleep_for(1s);  // the three parts streamed
        }
        probe.tap(XK_Escape);
        if (!until([&] { return !on_screen(kResultWidth); })) return "the result window stayed";
        return "";
    }

    // Samples the tree's memory every `every` until told to stop; notes every
    // process that went away while the program ran.
    void sample(std::chrono::duration<double> every) {
        std::ofstream csv(out_ / "memory.csv");
        csv << "seconds,runs,pid,process,pss_kb,private_dirty_kb\n";
        std::unique_lock lock(mutex_);
        auto next = Clock::now();
        while (true) {
            lock.unlock();
            Sample s{elapsed(), runs_done_.load(), tree_memory(program().pid())};
            lock.lock();
            for (const auto& p : s.processes)
                csv << s.seconds << ',' << s.runs << ',' << p.pid << ',' << p.name << ','
                    << p.pss_kb << ',' << p.dirty_kb << '\n';
            csv.flush();
            std::set<pid_t> now;
            for (const auto& p : s.processes) {
                now.insert(p.pid);
                if (!names_.count(p.pid) && !samples_.empty())
                    appeared_.push_back(p.name + " " + std::to_string(p.pid));
                names_[p.pid] = p.name;
            }
            // Those there from the start are to live to the end; a helper
            // that comes and goes is only noted.
            if (samples_.empty()) lasting_ = now;
            for (auto it = lasting_.begin(); it != lasting_.end();) {
                if (now.count(*it)) {
                    ++it;
                    continue;
                }
                gone_.push_back(names_[*it] + " " + std::to_string(*it));
                it = lasting_.erase(it);
            }
            samples_.push_back(std::move(s));
            next += std::chrono::duration_cast<Clock::duration>(every);
            if (stop_.wait_until(lock, next, [&] { return stopping_; })) return;
        }
    }

    fs::path out_;
    bool read_pages_ = true;
    Clock::time_point start_;
    std::unique_ptr<test::Editor> editor;
    std::size_t requests_ = 0;
    std::atomic<std::size_t> runs_done_{0};

    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::vector<Sample> samples_;
    std::map<pid_t, std::string> names_;
    std::set<pid_t> lasting_;
    std::vector<std::string> gone_, appeared_;
};

std::string mb(double kb) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", kb / 1024);
    return text;
}

TEST_F(Soak, RunAfterRunTheMemoryStaysFlatAndEveryProcessLives) {
    const double seconds = env_number("PELKORA_SOAK_SECONDS", 180);
    const double every = env_number("PELKORA_SOAK_SAMPLE_SECONDS", 5);
    const double interval = env_number("PELKORA_SOAK_RUN_SECONDS", 3);
    // The first fifth, at least a minute: caches fill and the web process's
    // collector finds its pace (over the first half hour or so).
    const double warm_up = std::max(seconds / 5, 60.0);
    // Off, the answers are not read back from the page (a run then counts on
    // the stand-in's request and the window on screen): to tell the soak's
    // own questions apart from what the runs cost.
    const char* read_pages = std::getenv("PELKORA_SOAK_READ_PAGES");
    read_pages_ = !read_pages || std::string_view(read_pages) != "0";
    out_ = std::getenv("PELKORA_SOAK_OUT") ? std::getenv("PELKORA_SOAK_OUT") : "soak";
    fs::create_directories(out_);

    ASSERT_NO_FATAL_FAILURE(onboarded(
        R"("modes": {"istaisyti": {"enabled": true, "hotkey": "Ctrl+Shift+8", "place": "inline"}})"));
    launch();
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    editor = std::make_unique<test::Editor>(kText);
    ASSERT_TRUE(editor->ready()) << editor->failure();
    ASSERT_TRUE(test::set_clipboard("soak clipboard"));
    // Both hidden pages load at start-up: their web process is there before the clock starts.
    ASSERT_TRUE(until([&] {
        const auto r = read("result", "document.readyState");
        return r && r->value == "complete";
    })) << diagnostics();

    start_ = Clock::now();
    std::thread sampler([&] { sample(std::chrono::duration<double>(every)); });
    std::vector<RunRecord> records;
    const Kind order[] = {Kind::window, Kind::inline_paste, Kind::window, Kind::menu};
    std::size_t failed = 0;
    for (std::size_t n = 0; elapsed() < seconds && alive(); ++n) {
        const auto begun = Clock::now();
        const Kind kind = order[n % std::size(order)];
        const double at = elapsed();
        std::string why = run(kind, n);
        if (!why.empty()) {
            ++failed;
            // Back to a known state: whatever the run left on screen is closed.
            probe.tap(XK_Escape);
            std::this_thread::sleep_for(1s);
            requests_ = server.requests().size();
        }
        records.push_back({at, kind, why.empty(), why});
        runs_done_ = n + 1;
        std::this_thread::sleep_until(begun + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(interval)));
    }
    const bool survived = alive();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    sampler.join();

    std::ofstream runs_csv(out_ / "runs.csv");
    runs_csv << "seconds,kind,ok,why\n";
    for (const auto& r : records)
        runs_csv << r.seconds << ',' << name_of(r.kind) << ',' << r.ok << ",\"" << r.why << "\"\n";

    std::vector<Sample> measured;
    for (const auto& s : samples_)
        if (s.seconds >= warm_up) measured.push_back(s);
    ASSERT_GE(measured.size(), 3u) << "too few samples after the warm-up";
    // Over an hour the total private dirty memory is judged. Not the PSS: on
    // a shared machine the shares of the libraries jump by tens of MB as
    // other programs that map them come and go. A shorter soak ends while the
    // processes are still settling (the web process takes on 10 to 25 MB
    // over its first few hundred runs, the program about 2 MB over its first
    // hundred, at no fixed moment), which three minutes cannot tell from a
    // leak: there the figures are printed and the runs and processes checked.
    const bool judged = seconds >= 3600;
    const pid_t program_pid = program().pid();
    struct Judged {
        std::string label;
        Trend trend;
        bool judged;
    };
    std::vector<Judged> trends = {
        {"total PSS", flatness(measured, kTotalPss, 10), false},
        {"total private dirty", flatness(measured, kTotalDirty, 10), judged},
    };
    for (const auto& [pid, name] : names_) {
        if (pid != program_pid && name.rfind("WebKit", 0) != 0) continue;
        const Measure dirty = [pid](const Sample& s) {
            for (const auto& p : s.processes)
                if (p.pid == pid) return static_cast<double>(p.dirty_kb);
            return 0.0;
        };
        trends.push_back({name + "'s private dirty", flatness(measured, dirty, 10), false});
    }

    std::ostringstream summary;
    summary << "soak: " << static_cast<long>(seconds) << " s, a run every " << interval
            << " s, memory every " << every << " s, warm-up " << static_cast<long>(warm_up)
            << " s\n"
            << "runs: " << records.size() << " done, " << failed << " failed\n";
    for (const auto& r : records)
        if (!r.ok)
            summary << "  failed at " << static_cast<long>(r.seconds) << " s (" << name_of(r.kind)
                    << "): " << r.why << "\n";
    summary << "memory (MB), PSS / private dirty: start, after warm-up, end\n";
    const auto find = [](const Sample& s, pid_t pid) -> const ProcessMemory* {
        for (const auto& p : s.processes)
            if (p.pid == pid) return &p;
        return nullptr;
    };
    const Sample& first = samples_.front();
    const Sample& warm = measured.front();
    const Sample& last = samples_.back();
    for (const auto& [pid, name] : names_) {
        summary << "  " << name << " " << pid << ":";
        for (const Sample* s : {&first, &warm, &last}) {
            const auto* p = find(*s, pid);
            summary << "  " << (p ? mb(p->pss_kb) + " / " + mb(p->dirty_kb) : std::string("-"));
        }
        summary << "\n";
    }
    summary << "  total:";
    for (const Sample* s : {&first, &warm, &last})
        summary << "  " << mb(s->pss_kb()) << " / " << mb(s->dirty_kb());
    summary << "\n";
    summary << "after the warm-up ("
            << (judged ? "the total private dirty judged" : "not judged in a soak under an hour")
            << "):\n";
    for (const auto& j : trends) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "  %s: slope %.1f KB a run (%.2f MB an hour), rise %.1f MB, residual SD %.1f "
                      "MB: %s\n",
                      j.label.c_str(), j.trend.kb_per_run, j.trend.mb_per_hour,
                      j.trend.rise_kb / 1024, j.trend.residual_sd_kb / 1024,
                      j.trend.grows ? (j.judged ? "GROWS" : "grows (not judged)")
                                    : (j.judged ? "flat" : "flat (not judged)"));
        summary << line;
    }
    for (const auto& g : gone_) summary << "process ended: " << g << "\n";
    for (const auto& a : appeared_) summary << "process started: " << a << "\n";
    if (!survived) summary << "the program ended: " << diagnostics() << "\n";
    std::ofstream(out_ / "summary.txt") << summary.str();
    std::cout << summary.str();

    EXPECT_TRUE(survived);
    EXPECT_TRUE(gone_.empty()) << "a process of the program ended during the soak";
    // A busy machine may drop the odd run (a missed deadline); one in a hundred, at least one.
    EXPECT_LE(failed, std::max<std::size_t>(1, records.size() / 100));
    EXPECT_GE(records.size(), static_cast<std::size_t>(seconds / interval / 3))
        << "runs took far longer than planned";
    for (const auto& j : trends) {
        if (j.judged) {
            EXPECT_FALSE(j.trend.grows) << j.label << " grows";
        }
    }
}

}  // namespace
}  // namespace pelkora
