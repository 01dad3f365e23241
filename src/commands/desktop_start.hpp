#pragma once
// What both desktop programs do once their platform objects exist, on the
// event-loop thread before it runs: the views' commands go to the
// dispatcher, and the application is set up over the program's transport.

#include <functional>
#include <memory>

#include "app/app_state.hpp"
#include "gemini/http_transport.hpp"
#include "util/result.hpp"

namespace pelkora {

// Called once set-up needs the client; what it throws aborts start-up.
using MakeTransport = std::function<std::unique_ptr<HttpTransport>()>;

// The transport is kept in `transport`, which must outlive the event loop:
// the client holds it. Set-up's notes go to standard error. An error aborts
// start-up.
Result<void> start_desktop_app(App& app, const MakeTransport& make_transport,
                               std::unique_ptr<HttpTransport>& transport);

// Once the event loop has ended and the backend has let go of what it must.
// Runs and key checks still in flight are not awaited: nothing is saved at
// exit.
[[noreturn]] void end_desktop_process(int code);

}  // namespace pelkora
