#pragma once
// Reading the API key from standard input without showing it.

#include <string>

#include "cli/interrupt.hpp"
#include "util/result.hpp"

namespace pelkora::cli {

// From a pipe or file: every byte. From a terminal: one line, typed or pasted
// with the echo off, so the key never appears on the screen.
Result<std::string> read_key_input(InterruptWatcher& interrupts);

}  // namespace pelkora::cli
