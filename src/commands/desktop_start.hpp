#pragma once
// What the two desktop programs share around their own platform objects:
// what the application runs on, its start and the end of the process.

#include <functional>
#include <memory>
#include <optional>

#include "app/app_state.hpp"
#include "gemini/http_transport.hpp"
#include "history/store.hpp"
#include "runner/task_pool.hpp"
#include "runner/worker_threads.hpp"
#include "util/monotonic_clock.hpp"
#include "util/result.hpp"

namespace pelkora {

// What the application runs on beside the backend's objects, alike in every
// desktop program; it lives as long as the event loop.
struct AppRuntime {
    SystemMonotonicClock clock;
    TaskPool tasks{4};
    TaskPool blocking{2};
    WorkerThreads workers;
    std::unique_ptr<HttpTransport> transport;  // made during set-up; the client holds it
    std::optional<App> app;
};

// Called once set-up needs the client; what it throws aborts start-up.
using MakeTransport = std::function<std::unique_ptr<HttpTransport>()>;
// The history's files at a path; a program without a store passes none.
using MakeHistoryFiles = std::function<std::unique_ptr<HistoryFiles>(std::filesystem::path)>;

// On the event-loop thread before it runs, once `runtime.app` is built: the
// views' commands go to the dispatcher, and the application is set up over
// the program's transport. Set-up's notes go to standard error; an error
// aborts start-up.
Result<void> start_desktop_app(AppRuntime& runtime, const MakeTransport& make_transport,
                               MakeHistoryFiles make_history = {});

// Once the event loop has ended and the backend has let go of what it must.
// Runs and key checks still in flight are not awaited: nothing is saved at
// exit.
[[noreturn]] void end_desktop_process(int code);

}  // namespace pelkora
