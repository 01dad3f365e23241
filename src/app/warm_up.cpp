/*
 * Hands connection work to the task pool; each job captures by value what it uses, so it never
 * reads the app state on a worker.
 */
#include "app/warm_up.hpp"

#include <memory>

#include "provider/choose.hpp"

namespace pelkora {

void warm_connection(App& app) {
    // No client, nothing to warm (a state made without one sends nothing).
    if (!app.state || app.state->paused || !app.state->http_client) return;
    std::shared_ptr<Provider> provider =
        choose_provider(app.state->settings().provider, app.state->http_client);
    app.platform.tasks.run([provider] { provider->warm(); });
}

void warm_for_field(App& app) {
    if (!app.state || app.state->paused) return;
    const auto now = app.platform.clock.now();
    auto& last = app.state->field_warmed_at;
    // The time is noted before the attempt, so a failed one waits too: after 0 s, a focus at 9 s
    // is dropped, one at 10 s passes.
    if (last && now - *last < field_warm_interval) return;
    last = now;
    warm_connection(app);
}

void close_kept_connections(App& app) {
    if (!app.state || !app.state->http_client) return;
    app.platform.tasks.run([client = app.state->http_client] { client->transport().close_idle(); });
}

}  // namespace pelkora
