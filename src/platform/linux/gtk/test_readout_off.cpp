/*
 * Opens no socket; the empty Listener just lets unique_ptr compile.
 */
#include "platform/linux/gtk/test_readout.hpp"

namespace pelkora {

struct TestReadout::Listener {};

TestReadout::TestReadout(GtkWindowShell&) {}
TestReadout::~TestReadout() = default;

}  // namespace pelkora
