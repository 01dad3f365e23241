#pragma once
// Switches of the web engine and the toolkit that they read only from the
// environment.

#include "platform/linux/own_environment.hpp"

namespace pelkora {

// Sets them for this process and, through inheritance, for the web and
// network processes it starts. Call first thing in main(), before any
// thread exists and before GTK or WebKit start. A value already in the
// environment is left as it is; what the user had is kept in `environment`.
void set_web_engine_environment(OwnEnvironment& environment);

}  // namespace pelkora
