// Where the API key goes during a day of use: onboarding with a key, a run,
// a settings save, a key change and the key's removal; and another server's
// key, checked in the settings and sent with a run. With the real program
// and its web processes. Afterwards the key (as text, base64 and UTF-16) must
// be in no file the program could write, no command line or environment of
// its processes, and nothing it printed; and once no call is in flight no
// copy the program or libcurl made may be left in its memory.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/files.hpp"

namespace pelkora {
namespace {

using test::eventually;
using test::Scenario;
namespace fs = std::filesystem;
using test::file_bytes;

// Distinctive, so that no other bytes on the machine match by chance.
constexpr const char* kFirstKey = "AIzaHygieneFirstKey7Qx2Vb9Lm";
constexpr const char* kSecondKey = "AIzaHygieneSecondKeyW4nR8Tj3";
constexpr const char* kServerKey = "sk-HygieneServerKey5Hc8Pd2Ug6";

std::string base64(std::string_view in) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                           (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
    }
    return out;  // the trailing partial group is left out: it depends on what follows
}

// The forms a key can take in bytes: as is, its last twelve characters
// (a freed block loses its first bytes to the allocator's own records),
// UTF-16, and base64 at each of the three alignments it can have inside a
// longer encoded text.
std::vector<std::pair<std::string, std::string>> forms(const std::string& key) {
    std::vector<std::pair<std::string, std::string>> out = {{"text", key},
                                                            {"tail", key.substr(key.size() - 12)}};
    std::string utf16;
    for (char c : key) utf16 += std::string{c, '\0'};
    out.emplace_back("UTF-16", utf16);
    for (std::size_t pad = 0; pad < 3; ++pad) {
        // Encoded after `pad` unknown bytes: the first group holding one of
        // them is not the key's alone, so it is dropped.
        const std::string encoded = base64(std::string(pad, '\0') + key);
        out.emplace_back("base64", encoded.substr(pad == 0 ? 0 : 4));
    }
    return out;
}

// Where each form of each key occurs in `bytes`, as "key form" names.
std::set<std::string> found_in(std::string_view bytes,
                               const std::map<std::string, std::string>& keys) {
    std::set<std::string> found;
    for (const auto& [name, key] : keys)
        for (const auto& [form, needle] : forms(key))
            if (bytes.find(needle) != std::string_view::npos) found.insert(name + " as " + form);
    return found;
}

// The program and every process below it (its web processes).
std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const std::string stat = file_bytes(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[std::stoi(name)] = ppid;
    }
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : parent)
            if (ppid == tree[i]) tree.push_back(pid);
    return tree;
}

// The runs of pages from `begin` to `end` that are in memory or swapped out.
// Only these may be read: reading any other page makes the kernel fill it in
// for the program, and a web engine reserves tens of gigabytes it never
// touches (read whole, they once drove the program out of memory).
std::vector<std::pair<std::uint64_t, std::uint64_t>> present_runs(int pagemap, std::uint64_t begin,
                                                                  std::uint64_t end) {
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t kBatch = 1 << 14;  // pagemap entries read at once
    std::vector<std::uint64_t> entries(kBatch);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (std::uint64_t at = begin; at < end;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, (end - at) / page));
        const ssize_t got = ::pread(pagemap, entries.data(), want * sizeof(std::uint64_t),
                                    static_cast<off_t>(at / page * sizeof(std::uint64_t)));
        if (got <= 0) break;  // unknown: nothing is read rather than everything
        const std::size_t count = static_cast<std::size_t>(got) / sizeof(std::uint64_t);
        for (std::size_t i = 0; i < count; ++i, at += page) {
            if ((entries[i] >> 62) == 0) continue;
            if (!runs.empty() && runs.back().second == at)
                runs.back().second = at + page;
            else
                runs.emplace_back(at, at + page);
        }
        if (count < want) break;
    }
    return runs;
}

// The thread whose stack each anonymous mapping is, by its lowest and
// highest address: found from the stack pointer each thread last stopped at.
std::map<std::uint64_t, std::string> thread_stacks(pid_t pid) {
    std::map<std::uint64_t, std::string> by_pointer;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::istringstream syscall(file_bytes(task.path() / "syscall"));
        std::vector<std::string> fields;
        for (std::string f; syscall >> f;) fields.push_back(f);
        // "nr arg1 … arg6 sp pc" while it waits in a call.
        if (fields.size() < 9) continue;
        std::string name = file_bytes(task.path() / "comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        by_pointer[std::stoull(fields[7], nullptr, 16)] = name;
    }
    return by_pointer;
}

// What the anonymous memory at `address` is, as far as the allocator's own
// records tell: one of the C allocator's arenas (the threads other than the
// main one allocate from these: the task pools, the press workers), a
// thread's stack, or another allocator's memory (the web engine's own).
std::string anonymous_kind(int mem, std::uint64_t address,
                           const std::vector<std::pair<std::uint64_t, std::uint64_t>>& anonymous,
                           const std::map<std::uint64_t, std::string>& stacks) {
    const auto mapping = std::find_if(anonymous.begin(), anonymous.end(), [&](const auto& m) {
        return m.first <= address && address < m.second;
    });
    if (mapping == anonymous.end()) return "anonymous memory";
    const auto stack = stacks.lower_bound(mapping->first);
    if (stack != stacks.end() && stack->first < mapping->second)
        return "the stack of thread " + stack->second;
    // An arena's heap lies at the start of a 64 MiB reservation and begins
    // with the address of its arena, which is in the arena's first heap,
    // just after that heap's own record.
    constexpr std::uint64_t kHeapMax = 64ull << 20;
    const std::uint64_t heap = address & ~(kHeapMax - 1);
    std::uint64_t arena = 0;
    if (heap >= mapping->first &&
        ::pread(mem, &arena, sizeof arena, static_cast<off_t>(heap)) == sizeof arena &&
        arena % kHeapMax != 0 && arena % kHeapMax < 256)
        return "the allocator's arenas";
    return "anonymous memory";
}

// Every readable mapping of a process, its pages in memory searched a
// megabyte at a time (with an overlap, so that no occurrence is cut in two);
// each finding named with its mapping ("[heap]" is the main thread's
// allocations).
std::set<std::string> found_in_memory(pid_t pid, const std::map<std::string, std::string>& keys) {
    std::set<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    const int pagemap = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY);
    if (mem < 0 || pagemap < 0) return {"(memory unreadable)"};
    const auto stacks = thread_stacks(pid);
    // The anonymous mappings read so far: an arena's heap comes before the
    // blocks in it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> anonymous;
    std::string line;
    constexpr std::size_t kChunk = 1 << 20, kOverlap = 256;
    std::string buffer(kChunk + kOverlap, '\0');
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        if (perms.size() < 2 || perms[0] != 'r' || path == "[vvar]" || path == "[vsyscall]")
            continue;
        // A file mapped read-only (a library's code and constants) holds
        // nothing the program wrote; shared memory between processes does.
        const bool shared_memory = path.starts_with("/memfd:") || path.starts_with("/dev/shm/");
        if (perms[1] != 'w' && path.starts_with("/") && !shared_memory) continue;
        const auto dash = range.find('-');
        const std::uint64_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (path.empty()) anonymous.emplace_back(begin, end);
        // A page that is not in memory holds nothing: no occurrence spans it.
        for (const auto& [run_begin, run_end] : present_runs(pagemap, begin, end)) {
            for (std::uint64_t at = run_begin; at < run_end; at += kChunk) {
                const std::size_t want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(kChunk + kOverlap, run_end - at));
                const ssize_t got = ::pread(mem, buffer.data(), want, static_cast<off_t>(at));
                if (got <= 0) break;
                const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
                for (const auto& [name, key] : keys)
                    for (const auto& [form, needle] : forms(key))
                        for (auto i = bytes.find(needle); i != std::string_view::npos;
                             i = bytes.find(needle, i + 1))
                            found.insert(name + " as " + form + " in " +
                                         (path.empty()
                                              ? anonymous_kind(mem, at + i, anonymous, stacks)
                                              : path));
            }
        }
    }
    ::close(mem);
    ::close(pagemap);
    return found;
}

std::string listed(const std::set<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += "\n  " + i;
    return out;
}

class KeyHygiene : public Scenario {
protected:
    // The program with every folder it may write to inside the test's home.
    test::ProgramUnderTest& launch_contained() {
        for (const char* d : {"cache", "data", "state", "tmp"}) fs::create_directories(home / d);
        const std::string name = "run" + std::to_string(programs.size());
        programs.push_back(std::make_unique<test::ProgramUnderTest>(
            PELKORA_APP_PATH, home / "config", home / (name + ".stderr"),
            std::vector<std::string>{
                "HOME=" + (home / "home").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                "XDG_DATA_HOME=" + (home / "data").string(),
                "XDG_STATE_HOME=" + (home / "state").string(), "TMPDIR=" + (home / "tmp").string(),
                "PELKORA_API_BASE=" + server.base(),
                "PELKORA_TEST_READOUT=" + readout_path().string()},
            home / (name + ".stdout")));
        return *programs.back();
    }

    bool type_into(const std::string& label, const std::string& text) {
        return focus_on(label, "document.querySelector('input.field')") &&
               keys("ctrl+a BackSpace") && type(text) && eventually([&] {
                   const auto r = read(label, "document.querySelector('input.field').value");
                   return r && r->value == text;
               });
    }

    bool press_button(const std::string& label, const std::string& selector,
                      const std::string& text) {
        const std::string script =
            "(() => { const b = [...document.querySelectorAll(" + test::js_string(selector) +
            ")].find(e => e.textContent.trim() === " + test::js_string(text) +
            "); if (!b) return ''; b.click(); return 'ok'; })()";
        return eventually([&] {
            const auto r = read(label, script);
            return r && r->value == "ok";
        });
    }

    // Waits for the program to be idle: no request in flight, the views done
    // with what they were asked.
    static void let_settle() { std::this_thread::sleep_for(std::chrono::seconds(2)); }

    std::set<std::string> in_program_memory(const std::map<std::string, std::string>& keys) {
        return found_in_memory(program().pid(), keys);
    }

    // What the program's own code and libcurl held must be gone: the key in
    // the main thread's heap and stack, in the C allocator's arenas (where
    // the task pools, which make the calls and read the keyring, and the
    // press workers allocate) and on those threads' stacks, and the
    // request's header line anywhere. What may remain is the web engine's,
    // in memory of its own allocator and threads: the page's message to the
    // program (and the test's own reading of the page) lives on there as
    // its JavaScript strings, which the program cannot overwrite; it is
    // written down with the test's result.
    void expect_only_engine_copies(const std::set<std::string>& found, const std::string& when) {
        // Our threads keep the program's name; the engine names its own.
        std::string name = file_bytes("/proc/" + std::to_string(program().pid()) + "/comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        const std::string program_thread = "the stack of thread " + name;
        std::set<std::string> ours, engine;
        for (const auto& f : found) {
            const bool header = f.find("header as ") != std::string::npos;
            // A header's other forms are the key's own, listed as such.
            if (header && f.find("header as text") == std::string::npos) continue;
            const auto in = [&](const std::string& where) {
                return f.find(" in " + where) != std::string::npos;
            };
            const bool program_memory =
                in("[heap]") || in("[stack]") || in("the allocator's arenas") || in(program_thread);
            (header || program_memory ? ours : engine).insert(f);
        }
        EXPECT_TRUE(ours.empty()) << when << ":" << listed(ours);
        RecordProperty("in the web engine's memory " + when, listed(engine));
        if (!engine.empty())
            std::cout << "in the web engine's memory " << when << ":" << listed(engine)
                      << std::endl;
    }
    // The command lines and environments of the program and its web
    // processes; then, with the program ended, every file under the home,
    // the XDG folders and the temporary folder, the program's standard
    // output and error among them.
    void expect_in_no_argument_environment_or_file(const std::map<std::string, std::string>& keys) {
        const auto tree = process_tree(program().pid());
        EXPECT_GE(tree.size(), 2u) << "no web process found";
        for (pid_t pid : tree)
            for (const char* what : {"cmdline", "environ"}) {
                const auto found =
                    found_in(file_bytes("/proc/" + std::to_string(pid) + "/" + what), keys);
                EXPECT_TRUE(found.empty()) << "/proc/" << pid << "/" << what << listed(found);
            }
        quit();
        for (const auto& entry : fs::recursive_directory_iterator(
                 home, fs::directory_options::skip_permission_denied)) {
            if (!entry.is_regular_file()) continue;
            const auto found = found_in(file_bytes(entry.path()), keys);
            EXPECT_TRUE(found.empty()) << entry.path() << listed(found);
        }
    }
};

TEST_F(KeyHygiene, TheKeyIsInNoFileArgumentEnvironmentOrOutputAndNoCopyOfOursOutlivesItsUse) {
    const std::map<std::string, std::string> keys = {
        {"first key", kFirstKey},
        {"second key", kSecondKey},
        {"first key's header", std::string("x-goog-api-key: ") + kFirstKey},
        {"second key's header", std::string("x-goog-api-key: ") + kSecondKey},
    };

    // Onboarding with the first key.
    launch_contained();
    ASSERT_TRUE(page_shows("onboarding", "Sveiki atvykę į")) << diagnostics();
    ASSERT_TRUE(click("onboarding", "button.fab", "Pradėti →"));
    ASSERT_TRUE(page_shows("onboarding", "Nemokamas Gemini raktas"));
    server.push(test::sse_response({test::text_json("OK")}));
    ASSERT_TRUE(type_into("onboarding", kFirstKey));
    ASSERT_TRUE(click("onboarding", "button.fab", "Toliau →"));
    ASSERT_TRUE(page_shows("onboarding", "Išbandyk")) << page_text("onboarding");
    ASSERT_TRUE(click("onboarding", "button.fab", "Baigti"));
    ASSERT_TRUE(eventually([&] { return hidden("onboarding"); }));

    // A run.
    test::Editor editor("Šiandien lis.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(editor.select_all());
    server.push(test::sse_response({test::text_json("Lis šiandien.")}));
    ASSERT_TRUE(editor.press({"ctrl+shift+1"}));
    ASSERT_TRUE(page_shows("result", "Lis šiandien.")) << diagnostics();
    // Read and put away, as a user would, before the settings: left open, the
    // answer window (placed by where the onboarding's last click left the
    // pointer) can lie over the settings' save button.
    ASSERT_TRUE(page_shows("result", "Kopijuoti"));
    probe.tap(XK_Escape);
    ASSERT_TRUE(eventually([&] { return hidden("result"); }));

    // The settings, opened by starting the program again, and saved.
    answer_model_list();
    launch_contained();
    ASSERT_TRUE(model_list_asked());
    ASSERT_TRUE(eventually([&] { return shown("settings").has_value(); }));
    const auto before_save = fs::last_write_time(settings_file());
    ASSERT_TRUE(click_element("settings", "document.querySelector('.foot .fab')"));
    ASSERT_TRUE(eventually([&] { return fs::last_write_time(settings_file()) != before_save; }));

    // The key changed.
    ASSERT_TRUE(click("settings", ".tabs button", "Raktas"));
    server.push(test::sse_response({test::text_json("OK")}));
    ASSERT_TRUE(type_into("settings", kSecondKey));
    // Pressed from the page: the window's footer can cover the button.
    ASSERT_TRUE(press_button("settings", "button.fab", "Tikrinti ir išsaugoti"));
    ASSERT_TRUE(eventually([&] { return keyring.read_api_key().value_or("") == kSecondKey; }))
        << page_text("settings");
    // The page shows the new key's end once it has taken it in.
    ASSERT_TRUE(page_shows("settings", "8Tj3")) << page_text("settings");
    // Each request carried the key in its header, nowhere else.
    for (const auto& r : server.requests())
        EXPECT_TRUE(found_in(r.target, keys).empty()) << r.target;

    let_settle();
    const auto after_change = in_program_memory(keys);

    // The key removed.
    ASSERT_TRUE(press_button("settings", "button.lnk", "Ištrinti raktą"));
    ASSERT_TRUE(eventually([&] { return !keyring.read_api_key().has_value(); }));
    let_settle();
    const auto after_removal = in_program_memory(keys);

    expect_in_no_argument_environment_or_file(keys);

    expect_only_engine_copies(after_change, "after the key change");
    expect_only_engine_copies(after_removal, "after the removal");
}

// Another server's key, sent as "authorization: Bearer": checked and kept
// from the settings, then sent with a run.
TEST_F(KeyHygiene, AnOtherServersKeyIsInNoFileArgumentOrEnvironmentAndNoCopyOfOursOutlivesItsUse) {
    const std::string base = test::chat_base(server);
    const std::map<std::string, std::string> server_keys = {
        {"server key", kServerKey},
        {"server key's header", std::string("authorization: Bearer ") + kServerKey},
    };
    (void)keyring.remove_server_key(base);
    write_settings(
        R"({"onboarded": true, "provider": {"kind": "openai_compatible", "base_url": ")" + base +
        R"(", "model": "llama3.2"}})");

    // The settings, opened by starting the program again: the server pane
    // asks for the model list as it opens.
    launch_contained();
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    server.push(test::models_response({"llama3.2"}));
    launch_contained();
    ASSERT_TRUE(eventually([&] { return shown("settings").has_value(); })) << diagnostics();
    // Clicked again until it takes: a click while the page still starts is lost.
    ASSERT_TRUE(eventually([&] {
        (void)click("settings", ".tabs button", "Bendri");
        const auto r = read(
            "settings", "document.body.textContent.includes('Raktas (nebūtinas)') ? 'yes' : ''");
        return r && r->value == "yes";
    })) << page_text("settings");
    ASSERT_TRUE(model_list_asked());

    // The key typed, checked against the server's model list, which refuses
    // anyone without a key as OpenAI's does, and kept; the pane then asks for
    // the list again with the key.
    const std::size_t asked = server.requests().size();
    server.push(test::models_response({"llama3.2"}));
    server.push(test::body_response(
        401,
        R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}})"));
    server.push(test::models_response({"llama3.2"}));
    // Typed again if a redraw took some keys; the field is read back, never
    // asked about with the key in the question (the read-out's script would
    // leave a copy in the program).
    const std::string key_field = "document.querySelector('.server-key input.field')";
    bool typed = false;
    for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
        ASSERT_TRUE(focus_on("settings", key_field));
        ASSERT_TRUE(keys("ctrl+a BackSpace") && type(kServerKey));
        typed = eventually(
            [&] {
                const auto r = read("settings", key_field + ".value");
                return r && r->value == kServerKey;
            },
            std::chrono::seconds(5));
    }
    ASSERT_TRUE(typed);
    ASSERT_TRUE(press_button("settings", ".server-key button", "Išsaugoti raktą"));
    ASSERT_TRUE(eventually([&] {
        return keyring.read_server_key(base).value_or("") == kServerKey;
    })) << page_text("settings");
    ASSERT_TRUE(server.wait_for_requests(asked + 3, std::chrono::seconds(30)));

    // A run.
    test::Editor editor("Šiandien lis.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(editor.select_all());
    server.push(test::chat_response({test::delta_json("Lis šiandien.", "stop")}));
    ASSERT_TRUE(editor.press({"ctrl+shift+1"}));
    ASSERT_TRUE(page_shows("result", "Lis šiandien.")) << diagnostics();
    std::size_t sent_with_key = 0;
    for (const auto& r : server.requests()) {
        EXPECT_TRUE(found_in(r.target, server_keys).empty()) << r.target;
        if (r.header("authorization") == std::string("Bearer ") + kServerKey) ++sent_with_key;
    }
    EXPECT_EQ(sent_with_key, 3u) << "the key check, the list and the run";

    let_settle();
    const auto after_run = in_program_memory(server_keys);
    expect_in_no_argument_environment_or_file(server_keys);
    (void)keyring.remove_server_key(base);
    expect_only_engine_copies(after_run, "after the check and the run");
}

}  // namespace
}  // namespace pelkora
