// Start-up of the real program, from exec to each moment the user can rely
// on, against a bare GTK program that grabs one key (startup_floor) in the
// same run:
//   - exec → each default hotkey held (the last of its lock variants grabbed),
//   - exec → the tray icon asked for (the XEmbed dock request),
//   - exec → both popups ready (their pages mounted; test builds only, read
//     through the program's read-out socket once the rest is in).
// The grabs are watched with the X RECORD extension, which sees every
// GrabKey request the server runs without taking part: a probe that grabbed
// the keys itself could take them from the program.
// Needs the private desktop, a throwaway keyring and a session bus:
//   bench/startup (which builds and runs it there).
// Environment: STARTUP_PROGRAM (default: the pelkora built beside it),
// STARTUP_ROUNDS (default 20).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Launches a floor program and the real one in alternating rounds and times what the X server is
// asked to do after each launch. A Recorder thread turns requests into stamped Seen entries in one
// shared list; the main thread clears that list, spawns a Launched process, then waits under the
// list's mutex until its entries suffice. read_records reduces them to a Timeline, tying requests
// to a launch by the client id of connections made after exec. Each process is stopped before the
// next starts, and the per-round figures end up as benchmark counters.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// What the server ran, stamped when the record reached us.
struct Seen {
    enum Kind { client_started, grab, dock } kind;
    Clock::time_point at;
    // The client's resource id base, present in all three kinds; it links a grab or dock to the
    // client_started entry of the same connection. The two fields below are filled for grabs
    // alone.
    XID client = 0;
    unsigned keycode = 0;
    unsigned modifiers = 0;
};

// Every client's GrabKey and SendEvent requests and every new client, on a
// thread of its own so that the stamps come as the records arrive.
class Recorder {
public:
    // Any early return leaves ok_ false, and the destructor copes with whatever was opened by
    // then. Two connections are needed because the enabled one is given over to the stream of
    // records, while the other stays free for ordinary requests.
    Recorder() {
        control_ = XOpenDisplay(nullptr);
        data_ = XOpenDisplay(nullptr);
        if (!control_ || !data_) return;
        int major = 0;
        int minor = 0;
        if (!XRecordQueryVersion(control_, &major, &minor)) return;
        tray_opcode_ = XInternAtom(control_, "_NET_SYSTEM_TRAY_OPCODE", False);
        XRecordRange* grabs = XRecordAllocRange();
        XRecordRange* sends = XRecordAllocRange();
        grabs->core_requests = {X_GrabKey, X_GrabKey};
        // Asked for in one range only; new clients must be reported because readers accept a grab
        // or dock only from a client whose start they have seen.
        grabs->client_started = True;
        sends->core_requests = {X_SendEvent, X_SendEvent};
        XRecordRange* ranges[] = {grabs, sends};
        // Covers clients that connect later as well, which is what counts here: the launches
        // happen after the context is set up.
        XRecordClientSpec clients = XRecordAllClients;
        context_ = XRecordCreateContext(control_, 0, &clients, 1, ranges, 2);
        XFree(grabs);
        XFree(sends);
        // The context is created on one connection and enabled on the other, so the server must
        // have handled the creation before the second one names it.
        XSync(control_, False);
        if (!context_) return;
        // The callback gets this object's address, so the recorder has to stay where it is until
        // the thread has been joined.
        if (!XRecordEnableContextAsync(data_, context_, &Recorder::intercept,
                                       reinterpret_cast<XPointer>(this)))
            return;
        thread_ = std::thread([this] { serve(); });
        ok_ = true;
    }

    ~Recorder() {
        // The thread is joined first, so nothing reads data_ while the context is taken down and
        // the connections closed. It notices stop_ within about 50 ms, the poll timeout in
        // serve().
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (context_) {
            XRecordDisableContext(control_, context_);
            XRecordFreeContext(control_, context_);
            XSync(control_, False);
        }
        if (data_) XCloseDisplay(data_);
        if (control_) XCloseDisplay(control_);
    }

    bool ok() const { return ok_; }
    // The recording thread works on data_ alone, so the main thread can use this connection
    // without the two sharing one.
    Display* display() const { return control_; }

    // Called before each launch, so that entries of an earlier process, whose client ids the
    // server may hand out again, don't count for the next one.
    void clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

    // Waits until `done` holds for what was seen, or the deadline passes.
    template <class F>
    std::vector<Seen> wait(F done, std::chrono::milliseconds deadline) {
        std::unique_lock lock(mutex_);
        // The predicate runs with the mutex held, at first and after each wake-up, so it must not
        // call back into the recorder. At the deadline it is tried once more, and the caller gets
        // a copy of the list whether or not it held.
        changed_.wait_for(lock, deadline, [&] { return done(seen_); });
        return seen_;
    }

private:
    void serve() {
        const int fd = ConnectionNumber(data_);
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) XRecordProcessReplies(data_);
        }
    }

    // Runs on the recording thread. The stamp is taken before parsing and before waiting for the
    // mutex, so a slow predicate in wait() doesn't delay the time of the record being handled.
    static void intercept(XPointer self, XRecordInterceptData* d) {
        const auto at = Clock::now();
        auto* r = reinterpret_cast<Recorder*>(self);
        std::optional<Seen> seen;
        if (d->category == XRecordClientStarted) {
            seen = Seen{Seen::client_started, at, d->id_base};
        } else if (d->category == XRecordFromClient && d->data) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(d->data);
            // The record's length counts 4-byte units: a data_len of 4 is 16 bytes. The size is
            // checked before a request is copied out into an aligned struct.
            const std::size_t size = d->data_len * 4u;
            if (bytes[0] == X_GrabKey && size >= sizeof(xGrabKeyReq)) {
                xGrabKeyReq req;
                std::memcpy(&req, bytes, sizeof req);
                seen = Seen{Seen::grab, at, d->id_base, req.key, req.modifiers};
            } else if (bytes[0] == X_SendEvent && size >= sizeof(xSendEventReq)) {
                xSendEventReq req;
                std::memcpy(&req, bytes, sizeof req);
                const xEvent& e = req.event;
                // The top bit of an event's type marks it as sent by a client, so it is masked off
                // before comparing.
                if ((e.u.u.type & 0x7f) == ClientMessage &&
                    e.u.clientMessage.u.l.type == static_cast<CARD32>(r->tray_opcode_) &&
                    e.u.clientMessage.u.l.longs1 == 0 /* SYSTEM_TRAY_REQUEST_DOCK */)
                    seen = Seen{Seen::dock, at, d->id_base};
            }
        }
        // Frees the record on every path, including those that keep nothing; what is needed has
        // been copied into `seen` by now.
        XRecordFreeData(d);
        if (!seen) return;
        {
            std::lock_guard lock(r->mutex_);
            r->seen_.push_back(*seen);
        }
        r->changed_.notify_all();
    }

    Display* control_ = nullptr;
    Display* data_ = nullptr;
    XRecordContext context_ = 0;
    Atom tray_opcode_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool ok_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

// The default hotkeys: Ctrl+Shift+1 … 9, 0 for the modes, Ctrl+Space for the menu.
struct Wanted {
    unsigned keycode;
    // Without Lock or Num Lock bits, since read_records strips those from a grab before looking it
    // up here.
    unsigned modifiers;
};

std::vector<Wanted> default_hotkeys(Display* d) {
    std::vector<Wanted> out;
    // Grabs arrive as keycodes, so the keysyms are translated with the server's current mapping.
    for (KeySym k : {XK_1, XK_2, XK_3, XK_4, XK_5, XK_6, XK_7, XK_8, XK_9, XK_0})
        out.push_back({XKeysymToKeycode(d, k), ControlMask | ShiftMask});
    out.push_back({XKeysymToKeycode(d, XK_space), ControlMask});
    return out;
}

// Finds which modifier bit Num Lock sits on, as that depends on the keymap. The map has eight rows
// of max_keypermod keycodes, row m standing for bit 1 << m: Num Lock in row 4 gives 16, and with
// LockMask (2) the result is 18. Empty slots hold 0, so a keymap without Num Lock (keycode 0) must
// match nothing.
unsigned lock_bits(Display* d) {
    unsigned bits = LockMask;
    XModifierKeymap* map = XGetModifierMapping(d);
    const KeyCode num_lock = XKeysymToKeycode(d, XK_Num_Lock);
    for (int m = 0; map && m < 8; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (num_lock && map->modifiermap[m * map->max_keypermod + k] == num_lock)
                bits |= 1u << m;
    if (map) XFreeModifiermap(map);
    return bits;
}

// What one launch showed, in ms after exec.
struct Timeline {
    std::vector<double> held;  // per wanted hotkey, NaN-free only when complete
    // This and all_held are set together, and only when every wanted hotkey was held; the tray
    // time stands on its own.
    std::optional<double> first_held;
    std::optional<double> all_held;
    std::optional<double> tray;
    std::optional<double> popups;
};

// Reads the launch's records: only clients that connected after exec count.
Timeline read_records(const std::vector<Seen>& seen, Clock::time_point exec,
                      const std::vector<Wanted>& wanted, unsigned locks) {
    std::set<XID> ours;
    // Maps a hotkey without its lock bits to the different modifier masks grabbed for it. With
    // locks at 18, Ctrl+Space grabbed with 4, 6, 20 and 22 falls under the one key with modifiers
    // 4; the fourth new mask makes it held. A repeated grab adds nothing to the set and so cannot
    // move the time.
    std::map<std::pair<unsigned, unsigned>, std::set<unsigned>> variants;
    std::map<std::pair<unsigned, unsigned>, double> held_at;
    Timeline t;
    for (const Seen& s : seen) {
        if (s.kind == Seen::client_started) {
            if (s.at >= exec) ours.insert(s.client);
            continue;
        }
        // Relies on the list being in order of arrival: a client's start comes before its
        // requests.
        if (!ours.contains(s.client)) continue;
        const double ms = ms_between(exec, s.at);
        if (s.kind == Seen::dock) {
            if (!t.tray) t.tray = ms;
            continue;
        }
        const auto key = std::make_pair(s.keycode, s.modifiers & ~locks);
        // Held once all four lock variants are grabbed.
        if (variants[key].insert(s.modifiers).second && variants[key].size() == 4)
            held_at[key] = ms;
    }
    for (const Wanted& w : wanted) {
        const auto it = held_at.find({w.keycode, w.modifiers});
        // One missing hotkey leaves first_held and all_held empty, which callers take as "not
        // there yet".
        if (it == held_at.end()) return t;
        t.held.push_back(it->second);
    }
    t.first_held = *std::min_element(t.held.begin(), t.held.end());
    t.all_held = *std::max_element(t.held.begin(), t.held.end());
    return t;
}

// One question to the program's read-out socket; empty without an answer.
std::string ask_readout(const std::string& path, const std::string& line,
                        std::chrono::milliseconds limit) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
        const auto end = Clock::now() + limit;
        char buf[512];
        while (reply.find('\n') == std::string::npos && Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            // At least 1 ms, because a negative timeout would make poll wait without end once the
            // limit has just passed. A timeout goes back to the loop's own check of the clock.
            if (poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return reply;
}

bool page_ready(const std::string& socket, const char* window, const char* selector) {
    // The selector goes into a single-quoted script string inside JSON without escaping, so it may
    // contain neither kind of quote nor a backslash.
    const std::string line = std::string("{\"window\":\"") + window +
                             "\",\"script\":\"document.querySelector('" + selector +
                             "') ? 'ready' : ''\"}\n";
    return ask_readout(socket, line, 1000ms).find("\"ready\"") != std::string::npos;
}

// Owns one child process from spawn to reaping, so leaving the scope ends the launch.
class Launched {
public:
    Launched(const std::string& program, const std::vector<std::string>& extra_env,
             const fs::path& log) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> envp;
        // Pointers into the strings are taken only once env is complete; adding to it later could
        // move them.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string name = program;
        char* argv[] = {name.data(), nullptr};
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        // Stamped before the spawn, so its cost is counted and no client of the child can have an
        // earlier stamp.
        exec_at = Clock::now();
        // On failure the pid's content is unspecified; zero keeps stop() from signalling some
        // other process.
        if (posix_spawn(&pid_, program.c_str(), &files, nullptr, argv, envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Launched() { stop(); }

    bool ok() const { return pid_ > 0; }

    // Quits as the session's end does, and waits for the process.
    void stop() {
        // Makes a second call harmless, and keeps kill() from getting 0, which would signal the
        // bench's own process group.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        const auto end = Clock::now() + 5s;
        // Zero means still running. After five seconds of that the child is killed outright and
        // reaped, so the next round never runs beside it.
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        pid_ = 0;
    }

    Clock::time_point exec_at;

private:
    pid_t pid_ = 0;
};

std::string program_path() {
    const char* p = std::getenv("STARTUP_PROGRAM");
    return p && *p ? p : PELKORA_PROGRAM_PATH;
}

int rounds() {
    const char* r = std::getenv("STARTUP_ROUNDS");
    // Text that is no number gives 0 and, like a negative count, falls back to 20.
    const int n = r ? std::atoi(r) : 0;
    return n > 0 ? n : 20;
}

// Onboarded, with a made-up key in the throwaway keyring: the program starts
// idle, as after a login.
bool prepare_user(std::string& why) {
    // Checked before anything is written, as the settings file and the stored key would otherwise
    // land in the user's own session.
    if (!std::getenv("PELKORA_THROWAWAY_KEYRING") || !std::getenv("XDG_CONFIG_HOME")) {
        why = "needs the throwaway keyring: run bench/startup";
        return false;
    }
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "lt.pelkora.Pelkora";
    fs::create_directories(config);
    std::ofstream(config / "settings.json") << "{\"onboarded\": true}\n";
    FILE* store = popen(
        "secret-tool store --label=Pelkora xdg:schema lt.pelkora.Pelkora.ApiKey target "
        "Pelkora/gemini-api-key "
        "user Pelkora",
        "w");
    if (!store) {
        why = "cannot run secret-tool";
        return false;
    }
    std::fputs("AIzaSyStartupBenchKeyNotReal000000000", store);
    // Waits for the tool and gives its exit status, so a refusal by the keyring shows up here and
    // not at popen.
    if (pclose(store) != 0) {
        why = "cannot store the key";
        return false;
    }
    return true;
}

void summarise(benchmark::State& state, const std::string& name, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    // Rounds the rank down: with 20 values the median is index 9 (0.5 × 19 = 9.5) and p90 index 17
    // (17.1).
    const auto at = [&](double q) { return v[static_cast<std::size_t>(q * (v.size() - 1))]; };
    state.counters[name + "_median_ms"] = at(0.5);
    state.counters[name + "_p90_ms"] = at(0.9);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values, index 10 of 20.
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Startup(benchmark::State& state) {
    std::string why;
    if (!prepare_user(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    Recorder recorder;
    if (!recorder.ok()) {
        state.SkipWithError("needs an X display with the RECORD extension: run bench/startup");
        return;
    }
    const std::vector<Wanted> wanted = default_hotkeys(recorder.display());
    const unsigned locks = lock_bits(recorder.display());
    const fs::path dir =
        fs::temp_directory_path() / ("pelkora-startup-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string socket = (dir / "readout").string();
    const fs::path log = dir / "program.log";

    const auto floor_once = [&]() -> std::optional<double> {
        recorder.clear();
        Launched floor(PELKORA_FLOOR_PATH, {}, log);
        if (!floor.ok()) return std::nullopt;
        std::optional<double> grabbed;
        recorder.wait(
            [&](const std::vector<Seen>& seen) {
                // Rebuilt from the whole list at each wake-up, so the predicate keeps no state
                // between calls but the result it sets just before returning true.
                std::set<XID> ours;
                for (const Seen& s : seen) {
                    if (s.kind == Seen::client_started && s.at >= floor.exec_at)
                        ours.insert(s.client);
                    if (s.kind == Seen::grab && ours.contains(s.client)) {
                        grabbed = ms_between(floor.exec_at, s.at);
                        return true;
                    }
                }
                return false;
            },
            10s);
        return grabbed;
    };
    const auto program_once = [&]() -> Timeline {
        recorder.clear();
        // Removes what the previous launch may have left, so that the file's existence below
        // speaks for this one.
        fs::remove(socket);
        Launched program(program_path(), {"PELKORA_TEST_READOUT=" + socket}, log);
        if (!program.ok()) return {};
        const auto seen = recorder.wait(
            [&](const std::vector<Seen>& s) {
                const Timeline t = read_records(s, program.exec_at, wanted, locks);
                return t.all_held && t.tray;
            },
            20s);
        Timeline t = read_records(seen, program.exec_at, wanted, locks);
        // The pages last: asking earlier would compete with the start-up for
        // the event loop. A build without the read-out never answers.
        const auto end = Clock::now() + 20s;
        bool result = false;
        bool menu = false;
        // Without complete hotkeys or a socket file the pages aren't asked for, and popups stays
        // empty. A page found ready isn't asked again.
        while (t.all_held && Clock::now() < end && fs::exists(socket)) {
            result = result || page_ready(socket, "result", "#app .win");
            menu = menu || page_ready(socket, "menu", ".menu-item");
            if (result && menu) {
                // Stamped after the answer, and asked only after the wait above, so this is an
                // upper bound that can't fall before all_held.
                t.popups = ms_between(program.exec_at, Clock::now());
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        return t;
    };

    // Warm: the libraries and pages in the file cache, as at a login's
    // second start.
    (void)floor_once();
    (void)program_once();

    std::vector<double> floors, first, all, tray, popups, ratios;
    int round = 0;
    for (auto _ : state) {
        // Alternating which goes first evens out a machine that gets busier.
        std::optional<double> f;
        Timeline t;
        if (round % 2 == 0) {
            f = floor_once();
            t = program_once();
        } else {
            t = program_once();
            f = floor_once();
        }
        ++round;
        // The popups are left out of this check, since a build without the read-out has none to
        // report.
        if (!f || !t.all_held || !t.tray) {
            state.SkipWithError(("round " + std::to_string(round) +
                                 ": a launch did not get that far; see " + log.string())
                                    .c_str());
            break;
        }
        floors.push_back(*f);
        first.push_back(*t.first_held);
        all.push_back(*t.all_held);
        tray.push_back(*t.tray);
        if (t.popups) popups.push_back(*t.popups);
        // Each ratio pairs two launches of the same round, so load that slows both largely cancels
        // out: 300 ms against a floor of 200 ms is 1.5.
        ratios.push_back(*t.all_held / *f);
        // The benchmark's own time is that of the last hotkey held, in seconds: 250 ms is reported
        // as 0.25.
        state.SetIterationTime(*t.all_held / 1000.0);
        std::fprintf(
            stderr,
            "round %2d: floor %6.1f ms | hotkeys %6.1f … %6.1f ms | tray %6.1f ms | popups %s\n",
            round, *f, *t.first_held, *t.all_held, *t.tray,
            t.popups ? (std::to_string(static_cast<int>(*t.popups)) + " ms").c_str() : "–");
    }
    summarise(state, "floor", floors);
    summarise(state, "first_hotkey", first);
    summarise(state, "all_hotkeys", all);
    summarise(state, "tray", tray);
    summarise(state, "popups", popups);
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        state.counters["ratio_median"] = median(ratios);
        state.counters["ratio_p90"] = ratios[static_cast<std::size_t>(0.9 * (ratios.size() - 1))];
        state.counters["ratio_of_medians"] = median(all) / median(floors);
    }
    fs::remove_all(dir);
}
// The fixed count makes the library run the function once, not several times to find a count, each
// with its own set-up and warm launches. rounds() is read at registration, before main, so the
// variable must be in the environment when the bench starts.
BENCHMARK(BM_Startup)->UseManualTime()->Iterations(rounds())->Unit(benchmark::kMillisecond);

}  // namespace
