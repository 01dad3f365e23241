/*
 * Gets a key from standard input: a console gets a prompt and a line typed without echo, anything
 * else goes to read_all. Echo is off only between the two mode changes, and the exit hook covers
 * that span, so it is set before the first and cleared after the second. The prompt and the
 * closing newline go to stderr, which keeps them out of stdout.
 */
#include <windows.h>

#include <cstdio>

#include "cli/input.hpp"
#include "cli/key_input.hpp"
#include "platform/windows/wide.hpp"

namespace pelkora::cli {

Result<std::string> read_key_input(InterruptWatcher& interrupts) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    // GetConsoleMode fails on a pipe or a file, which tells redirected input from a console.
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &saved)) return read_all(0);

    std::fputs("Įklijuok raktą ir paspausk Enter: ", stderr);
    std::fflush(stderr);
    // Ctrl+C must not leave the console without its echo.
    interrupts.set_exit_hook([in, saved] { SetConsoleMode(in, saved); });
    SetConsoleMode(in, (saved | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    // The console hands over UTF-16, whatever its code page.
    std::wstring line;
    wchar_t buffer[256];
    bool ok = true;
    // A line longer than 256 units takes several reads, and only the last piece ends in a newline.
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(in, buffer, 256, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        line.append(buffer, got);
        if (line.back() == L'\n') break;
    }
    SetConsoleMode(in, saved);
    interrupts.set_exit_hook({});
    std::fputc('\n', stderr);
    SecureZeroMemory(buffer, sizeof buffer);
    if (!ok) return fail("nepavyko perskaityti įvesties");
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    std::string key = win::narrow(line);
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    return key;
}

}  // namespace pelkora::cli
