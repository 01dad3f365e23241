#pragma once
// One instance per user without a session bus, where GtkApplication cannot
// tell instances apart: a lock file decides who is first, and a socket beside
// it carries each later launch's request, one short line, to the first.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

typedef struct _GSocketService GSocketService;

namespace pelkora {

class RuntimeDirInstance {
public:
    // The files are `base` + ".lock" and `base` + ".sock".
    explicit RuntimeDirInstance(std::string base);
    ~RuntimeDirInstance();
    RuntimeDirInstance(const RuntimeDirInstance&) = delete;
    RuntimeDirInstance& operator=(const RuntimeDirInstance&) = delete;

    // Longest request line taken; a longer one is dropped unread.
    static constexpr std::size_t kMaxLine = 256;

    // True when this process is the first (and holds the lock until it ends).
    bool acquire();

    // First instance: serves requests on GLib's default main context. Each
    // line, without its newline, goes to `on_request`; a peer that closes
    // without a newline sends what it wrote (nothing: a plain relaunch). A line
    // too long or not finished within a few seconds is dropped.
    void listen(std::function<void(std::string)> on_request);

    // A later instance: hands `request` (no newline in it) to the first.
    Result<void> send(std::string_view request) const;

private:
    std::string lock_path_;
    std::string socket_path_;
    int fd_ = -1;
    GSocketService* service_ = nullptr;
    // Readers still waiting hold it weakly: once this is gone they deliver nothing.
    std::shared_ptr<std::function<void(std::string)>> on_request_;
};

}  // namespace pelkora
