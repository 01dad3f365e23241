#pragma once
// Keeps protocol errors of one connection away from Xlib's process-wide
// error handler, whose default ends the process and which other threads swap
// in and out. For a connection whose every call checks its own result.

struct _XDisplay;

namespace pelkora {

void quiet_x_errors(_XDisplay* display);

}  // namespace pelkora
