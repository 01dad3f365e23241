#include "platform/linux/gtk/web_engine_files.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pelkora {

namespace {

constexpr const char* kLibraryName = "libwebkit2gtk-4.1.so";

FileIdentity identity_of(const std::string& path) {
    FileIdentity id;
    id.path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return id;
}

// The library's file as this process mapped it; a file replaced since is
// listed with " (deleted)" after its name, which is left off here so that
// what is now at that path is looked at.
std::string mapped_library() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string path = line.substr(slash);
        constexpr std::string_view deleted = " (deleted)";
        if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
        const auto name = path.rfind('/');
        if (path.compare(name + 1, std::string_view(kLibraryName).size(), kLibraryName) == 0)
            return path;
    }
    return {};
}

}  // namespace

std::vector<FileIdentity> engine_files_on_disk() {
    const std::string library = mapped_library();
    if (library.empty()) return {};
    // The engine starts its web processes from its own folder beside the
    // library, or from where WEBKIT_EXEC_PATH says.
    const char* exec_path = std::getenv("WEBKIT_EXEC_PATH");
    const std::string folder = exec_path && *exec_path
                                   ? std::string(exec_path)
                                   : library.substr(0, library.rfind('/')) + "/webkit2gtk-4.1";
    return {identity_of(library), identity_of(folder + "/WebKitWebProcess")};
}

}  // namespace pelkora
