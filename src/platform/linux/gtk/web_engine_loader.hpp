#pragma once
// WebKitGTK is about half the libraries the program maps. The program loads
// it at run time, once its hotkeys and tray are up (web_engine_late.cpp);
// tests and benchmarks link it as usual (web_engine_linked.cpp).

#include "util/result.hpp"

namespace pelkora {

// Makes the WebKit calls usable; every later call returns the first answer.
// Any thread. Call it before the first WebKit call.
Result<void> load_web_engine();

}  // namespace pelkora
