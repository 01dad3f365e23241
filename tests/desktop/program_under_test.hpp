#pragma once
// The real program, started as a child process with its own configuration
// folder, standard error (and, when asked, standard output) captured to a file.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pelkora::test {

class ProgramUnderTest {
public:
    // Starts `program` with XDG_CONFIG_HOME set to `config_home`.
    // `extra_env` entries ("NAME=value") replace inherited ones.
    ProgramUnderTest(const std::string& program, const std::filesystem::path& config_home,
                     const std::filesystem::path& stderr_file,
                     std::vector<std::string> extra_env = {},
                     const std::filesystem::path& stdout_file = {})
        : stderr_file_(stderr_file) {
        extra_env.push_back("XDG_CONFIG_HOME=" + config_home.string());
        const auto replaced = [&](std::string_view entry) {
            for (const auto& x : extra_env)
                if (entry.substr(0, entry.find('=') + 1) ==
                    std::string_view(x).substr(0, x.find('=') + 1))
                    return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!replaced(*e)) env.emplace_back(*e);
        for (auto& x : extra_env) env.push_back(x);
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Not the test's own output: should the test die, an orphaned program
        // must not keep the test runner's pipe open.
        if (stdout_file.empty())
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ProgramUnderTest() { stop(); }

    pid_t pid() const { return pid_; }

    std::string stderr_text() const {
        std::ifstream in(stderr_file_);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The exit status once it has ended within `deadline`, else nothing.
    std::optional<int> wait_exit(std::chrono::milliseconds deadline) {
        if (exited_) return status_;
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    void stop() {
        if (pid_ <= 0 || exited_) return;
        kill(pid_, SIGTERM);
        if (!wait_exit(std::chrono::seconds(10))) {
            kill(pid_, SIGKILL);
            wait_exit(std::chrono::seconds(10));
        }
    }

private:
    std::filesystem::path stderr_file_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

}  // namespace pelkora::test
