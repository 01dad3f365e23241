/*
 * Runs a helper program in a second process and gives tests its window and edit control. The
 * constructor starts the process, waits for a visible window and then looks up the edit control in
 * it; if a step fails, the later handles stay null, and started() reports that through the last of
 * them. text() asks the control for its content by message, and the destructor ends the process.
 */
#pragma once
// The test editor (helpers/test_editor.cpp) as a second process: a window
// with an edit control holding the given text, all selected, in front.

#include <windows.h>

#include <string>

#include "helper_path.hpp"
#include "message_pump.hpp"

namespace pelkora::test {

class EditorProcess {
public:
    // The text must hold no quote. Check started() before use.
    explicit EditorProcess(const std::wstring& text) {
        const std::wstring path = helper_path(PELKORA_HELPER_TEST_EDITOR);
        std::wstring command = L"\"" + path + L"\" \"" + text + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process_))
            return;
        // Only the process handle is kept, for the destructor to wait on.
        CloseHandle(process_.hThread);
        pump_until([&] {
            window_ = find_window(process_.dwProcessId);
            return window_ != nullptr;
        });
        if (window_ != nullptr) edit_ = FindWindowExW(window_, nullptr, L"EDIT", nullptr);
    }
    ~EditorProcess() {
        if (process_.hProcess == nullptr) return;
        if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
        // The editor gets five seconds to close by itself before it is ended by force, so no
        // window is left for the next test.
        if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0)
            TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hProcess);
    }
    // A copy would close the same process handle twice.
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    bool started() const { return edit_ != nullptr; }
    HWND window() const { return window_; }
    HWND edit() const { return edit_; }
    DWORD process_id() const { return process_.dwProcessId; }

    std::wstring text() const {
        wchar_t buffer[1024] = {};
        DWORD_PTR length = 0;
        // The timeout keeps a hung editor from blocking the test. The buffer's 1024 characters
        // include the terminator, so at most 1023 of text come back.
        if (!SendMessageTimeoutW(edit_, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer),
                                 SMTO_ABORTIFHUNG, 5000, &length))
            return L"<no answer>";
        return std::wstring(buffer, length);
    }

private:
    static HWND find_window(DWORD process_id) {
        struct Search {
            DWORD process_id;
            HWND found;
        } search{process_id, nullptr};
        // The callback captures nothing, so its state travels through the LPARAM. Returning FALSE
        // stops the enumeration at the first visible window of the process.
        EnumWindows(
            [](HWND window, LPARAM l) -> BOOL {
                auto* s = reinterpret_cast<Search*>(l);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner != s->process_id || !IsWindowVisible(window)) return TRUE;
                s->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
    HWND edit_ = nullptr;
};

}  // namespace pelkora::test
