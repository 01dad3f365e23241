#pragma once
// Whole files in and out: what a test puts on disk for the code to find, and
// what it reads back to check what the code left there.

#include <filesystem>
#include <fstream>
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

}  // namespace pelkora::test
