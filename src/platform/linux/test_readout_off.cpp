/*
 * Makes the readout do nothing: no socket is opened.
 */
#include "platform/linux/test_readout.hpp"

namespace pelkora {

struct TestReadout::Listener {};

TestReadout::TestReadout(GtkWindowShell&) {}
TestReadout::~TestReadout() = default;

}  // namespace pelkora
