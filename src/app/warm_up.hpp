#pragma once
// The connection to the chosen server is made while the user still holds
// the hotkey, so that the run's request leaves the moment the text is
// copied; and none is kept while the program is paused.

#include <chrono>

#include "app/app_state.hpp"

namespace pelkora {

// On the task pool: a connection to the server the settings choose, unless
// the transport keeps a live one. Nothing is sent on it until a run's
// request; a press that ends without a run leaves it to the transport's
// idle end. Returns at once; on the event-loop thread or any other.
void warm_connection(App& app);

// The same for a text field that got the focus (the follow-up field, the
// menu's instruction field): what is typed there is sent to the server.
// At most once every field_warm_interval, so that focus moving back and
// forth does not try again and again to reach a server that cannot be
// reached (a live kept connection needs no new one anyway). On the event
// loop.
void warm_for_field(App& app);
inline constexpr std::chrono::seconds field_warm_interval{10};

// On the task pool: every connection the transport keeps is closed.
void close_kept_connections(App& app);

}  // namespace pelkora
