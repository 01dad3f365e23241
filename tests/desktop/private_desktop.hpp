#pragma once
// A second virtual desktop with no tray host (scripts/lib/x-session with
// PELKORA_X_NO_TRAY=1), for tests of a desktop without a tray area. Tray
// hosts can be started on it later; everything started here ends with it,
// or with the test process should that die first.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace pelkora::test {

class PrivateDesktop {
public:
    PrivateDesktop() {
        const std::filesystem::path ready = std::filesystem::temp_directory_path() /
                                            ("pelkora-desktop-" + std::to_string(::getpid()));
        std::filesystem::remove(ready);
        // The holder writes its pid and the display, then waits for as long
        // as this process lives; its end ends the session, which stops Xvfb
        // and the window manager.
        const std::string holder = "printf '%s %s\\n' \"$$\" \"$DISPLAY\" > '" + ready.string() +
                                   ".tmp' && mv '" + ready.string() + ".tmp' '" + ready.string() +
                                   "' && while kill -0 " + std::to_string(::getpid()) +
                                   " 2>/dev/null; do sleep 0.2; done";
        // Not tied to this process by a signal: killed, the session would
        // leave its Xvfb behind. The holder ends it in order instead.
        session_ = spawn({PELKORA_SOURCE_DIR "/scripts/lib/x-session", "sh", "-c", holder},
                         {"PELKORA_X_NO_TRAY=1"}, /*die_with_test=*/false);
        for (int i = 0; i < 600 && display_.empty(); ++i) {
            std::ifstream in(ready);
            in >> holder_ >> display_;
            if (display_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::filesystem::remove(ready);
    }

    ~PrivateDesktop() {
        for (auto it = started_.rbegin(); it != started_.rend(); ++it) stop(*it);
        if (holder_ > 0) kill(holder_, SIGTERM);
        if (session_ > 0) waitpid(session_, nullptr, 0);
    }

    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

    // Starts a program on this desktop (and the test's session bus); it ends
    // with the desktop at the latest.
    pid_t start(const std::vector<std::string>& argv) {
        const pid_t pid = spawn(argv, {"DISPLAY=" + display_});
        if (pid > 0) started_.push_back(pid);
        return pid;
    }

    static void stop(pid_t pid) {
        if (pid <= 0 || kill(pid, SIGTERM) != 0) return;
        waitpid(pid, nullptr, 0);
    }

    // An XEmbed tray host in a bottom panel.
    pid_t start_trayer() {
        return start({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                      "--width", "200", "--heighttype", "pixel", "--height", "40", "--SetDockType",
                      "true", "--expand", "false"});
    }

private:
    static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       bool die_with_test = true) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        // Not past the test: an orphaned tray host would fool later tests.
        if (die_with_test) prctl(PR_SET_PDEATHSIG, SIGTERM);
        for (const auto& entry : env) {
            const auto eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }

    pid_t session_ = -1;
    pid_t holder_ = -1;
    std::string display_;
    std::vector<pid_t> started_;
};

}  // namespace pelkora::test
