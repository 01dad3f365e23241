#pragma once
// Whole files in and out: what a test puts on disk for the code to find, and
// what it reads back to check what the code left there.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace pelkora::test {

// The file's bytes as they are; empty when it cannot be read.
inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Makes or replaces the file with exactly `bytes`.
inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A new folder under the system's temporary one, only the owner's, its name
// `prefix` and a number no folder there had. A prefix that is not ASCII checks
// that the code's paths survive a user name that is not.
inline std::filesystem::path make_temp_dir(const std::filesystem::path& prefix) {
    std::random_device random;
    for (;;) {
        std::filesystem::path dir = std::filesystem::temp_directory_path() / prefix;
        dir += std::to_string(random());
        if (std::filesystem::create_directory(dir)) {
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            return dir;
        }
    }
}

}  // namespace pelkora::test
