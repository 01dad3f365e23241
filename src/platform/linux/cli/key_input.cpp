/*
 * Reads a key from standard input. Input that is not a terminal is read whole; at a terminal the
 * prompt goes to stderr and echo is off for one line. The saved settings come back afterwards, or
 * through the exit hook if Ctrl+C ends the process.
 */
#include "cli/key_input.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/input.hpp"

namespace pelkora::cli {

namespace {

Result<std::string> read_line(int fd) {
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return fail(std::string("nepavyko perskaityti įvesties: ") + std::strerror(errno));
        // End of input also ends the line, so text without a newline is kept and empty input gives
        // an empty string.
        if (n == 0 || c == '\n') return line;
        line += c;
    }
}

}  // namespace

Result<std::string> read_key_input(InterruptWatcher& interrupts) {
    termios saved{};
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved) != 0)
        return read_all(STDIN_FILENO);

    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::fputs("Įklijuok raktą ir paspausk Enter: ", stderr);
    std::fflush(stderr);
    // Ctrl+C must not leave the terminal without its echo.
    interrupts.set_exit_hook([saved] { ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved); });
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    auto line = read_line(STDIN_FILENO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    interrupts.set_exit_hook({});
    std::fputc('\n', stderr);
    return line;
}

}  // namespace pelkora::cli
