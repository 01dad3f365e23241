#pragma once
// The connection to the chosen server is made while the user still holds
// the hotkey, so that the run's request leaves the moment the text is
// copied; and none is kept while the program is paused.

#include "app/app_state.hpp"

namespace pelkora {

// On the task pool: a connection to the server the settings choose, unless
// the transport keeps a live one. Nothing is sent on it until a run's
// request; a press that ends without a run leaves it to the transport's
// idle end. Returns at once; on the event-loop thread or any other.
void warm_connection(App& app);

// On the task pool: every connection the transport keeps is closed.
void close_kept_connections(App& app);

}  // namespace pelkora
