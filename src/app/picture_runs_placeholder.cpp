// A stand-in for the picture runs, only so that this branch links: the real
// runs (src/app/picture_runs.cpp) replace this file, which goes when they
// arrive. It runs nothing and shows nothing; it only notes the call on
// stderr, where a hand test of the marking sees that it arrived.
#include <iostream>

#include "app/picture_runs.hpp"

namespace pelkora {

void run_picture(App& app, const ModeRef& mode, Picture picture) {
    (void)app;
    std::cerr << "pelkora: picture " << picture.width << "x" << picture.height << " for mode "
              << mode.text() << " (no picture runs in this build)" << std::endl;
}

void open_menu_for_picture(App& app, Picture picture) {
    (void)app;
    std::cerr << "pelkora: picture " << picture.width << "x" << picture.height
              << " for the menu (no picture runs in this build)" << std::endl;
}

}  // namespace pelkora
