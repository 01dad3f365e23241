#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/windows/wide.hpp"
#include "settings/file_ops.hpp"

namespace pelkora {

namespace {

namespace fs = std::filesystem;

std::string os_error(std::string_view what, const fs::path& path, DWORD err) {
    return std::string(what) + " " + win::narrow(path.wstring()) + ": error " + std::to_string(err);
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    HANDLE get() const { return h_; }
    // Closes early so that the caller sees the result, then marks the handle invalid so that the
    // destructor does not close it again.
    bool close() {
        const bool ok = CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

// Writes the temporary file completely and flushes it to disk; on failure the
// partial file is removed so that it is never mistaken for anything.
Result<void> write_temp(const fs::path& tmp, std::string_view bytes) {
    Handle file(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        return fail(os_error("cannot create", tmp, GetLastError()));
    Result<void> result;
    while (!bytes.empty() && result) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(file.get(), bytes.data(), want, &wrote, nullptr) || wrote == 0)
            result = fail(os_error("cannot write", tmp, GetLastError()));
        else
            bytes.remove_prefix(wrote);
    }
    if (result && !FlushFileBuffers(file.get()))
        result = fail(os_error("cannot sync", tmp, GetLastError()));
    if (!file.close() && result) result = fail(os_error("cannot close", tmp, GetLastError()));
    if (!result) DeleteFileW(tmp.c_str());
    return result;
}

}  // namespace

std::optional<std::string> read_whole_file(const fs::path& path) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;  // a directory lands here too
    std::string text;
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
        if (got == 0) return text;
        text.append(buffer, got);
    }
}

Result<void, WriteError> replace_file_durably(const fs::path& path, const fs::path& tmp,
                                              std::string_view bytes) {
    if (auto r = write_temp(tmp, bytes); !r) return fail(WriteError(std::move(r).error()));
    // Write-through: the rename is on disk when the call returns.
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(WriteError(Error{os_error("cannot replace", path, GetLastError())}));
    return {};
}

}  // namespace pelkora
