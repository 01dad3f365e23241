#pragma once
// The desktop portal's request pattern: a method answers at once with a
// Request object, and the outcome arrives later as that object's Response
// signal. The wait runs a private main context, so it never dispatches the
// caller's other sources, and it is bounded.

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace pelkora {

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using BusPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// The session bus, with a clear text when there is none.
Result<BusPtr> open_session_bus();

// A token unique within this process, for handle_token and
// session_handle_token.
std::string portal_token(const char* prefix);

// Whether the portal offers `interface` (its "version" property answers).
Result<unsigned> portal_version(GDBusConnection* bus, const char* interface);

// Calls `interface.method(leading..., options)` on the portal, where
// `options` gets a fresh handle_token added, and waits for the Response.
// `options` is an a{sv} builder the caller filled (consumed here). A
// response other than success, or no answer before `timeout`, is a failure
// naming `what`; `cancelled`, when given, says whether the user gave up
// (response 1). The results' a{sv} on success.
Result<VariantPtr> portal_request(GDBusConnection* bus, const char* interface, const char* method,
                                  std::vector<GVariant*> leading, GVariantBuilder* options,
                                  const std::string& what, std::chrono::milliseconds timeout,
                                  bool* cancelled = nullptr);

// The session handle in CreateSession's results; portals send it as a
// string or as an object path. A failure names `what`.
Result<std::string> portal_session_handle(GVariant* results, const std::string& what);

// Closes a portal session; a session already gone is not an error.
void close_portal_session(GDBusConnection* bus, const std::string& handle);

}  // namespace pelkora
