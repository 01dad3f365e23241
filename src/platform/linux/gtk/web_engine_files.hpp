#pragma once
// Which files the web engine runs from: its library, as mapped into this
// process, and the program of its web processes, which a new web process is
// started from. Compared with what they were at load, they tell an upgrade
// of the engine on disk, after which a new web process would no longer
// match the library this process keeps.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelkora {

struct FileIdentity {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtime_ns = 0;  // 0 with the rest when it cannot be read
    bool operator==(const FileIdentity&) const = default;
};

// The engine's files as they are on disk now.
using EngineFilesProbe = std::function<std::vector<FileIdentity>()>;

// Finds the library among this process's mappings and the web process's
// program beside it; empty while the library is not loaded.
std::vector<FileIdentity> engine_files_on_disk();

}  // namespace pelkora
