#pragma once
// What the terminal front end reads from standard input.

#include <string>

#include "util/result.hpp"

namespace pelkora::cli {

// Every byte of the descriptor until its end.
Result<std::string> read_all(int fd);

}  // namespace pelkora::cli
