/*
 * Turns the portal's call-then-signal exchange into one blocking function. It derives the Request
 * path from a fresh token, subscribes to that path, makes the call, and then iterates a private
 * main context until the Response callback or a timer marks the waiter on the stack. The helpers
 * around it open the bus, make tokens, probe an interface's version, and read or close session
 * handles. Results come back as owning pointers, and errors as text that names the task.
 */
#include "platform/linux/wayland/portal_request.hpp"

#include <unistd.h>

#include <atomic>
#include <optional>

namespace pelkora {

namespace {

// Frees the error, so the pointer passed in must not be used afterwards. Null is allowed and gives
// the fallback text.
std::string error_text(GError* error) {
    std::string text =
        error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

// The Request object's path follows from our unique name and the token,
// which lets us listen before calling and so never miss a fast answer.
std::string request_path(GDBusConnection* bus, const std::string& token) {
    // The bus name ":1.42" becomes "1_42", so token "pelkora812_3" gives a path ending in
    // "/request/1_42/pelkora812_3".
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Filled by callbacks that run only while the waiting thread iterates the private context, so it
// needs no lock.
struct Waiter {
    GMainContext* context = nullptr;
    std::optional<unsigned> code;
    VariantPtr results;
    bool timed_out = false;
};

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                 GVariant* params, gpointer data) {
    auto* w = static_cast<Waiter*>(data);
    // The first valid response counts. Later ones, or a signal of another shape, leave the waiter
    // as it is.
    if (w->code || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 code = 0;
    GVariant* results = nullptr;
    // The "@" hands out a new reference to the dictionary, which `results` then owns, so it
    // outlives the signal's parameters.
    g_variant_get(params, "(u@a{sv})", &code, &results);
    w->code = code;
    w->results.reset(results);
}

// Pushes a private context for the signal subscription and the wait.
class PrivateContext {
public:
    // GDBus delivers a signal to the context that was the thread's default at subscription, so
    // this must be pushed before subscribing.
    PrivateContext() : context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
    }
    // The pop has to happen on the thread that pushed; a scoped object keeps the two paired on
    // every return.
    ~PrivateContext() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    PrivateContext(const PrivateContext&) = delete;
    PrivateContext& operator=(const PrivateContext&) = delete;
    GMainContext* get() const { return context_; }

private:
    GMainContext* context_;
};

}  // namespace

Result<BusPtr> open_session_bus() {
    GError* error = nullptr;
    // This is the connection shared across the process; BusPtr drops one reference and does not
    // close it for others.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return fail("no D-Bus session bus: " + error_text(error));
    return BusPtr(bus);
}

// In process 812 the third call with "pelkora" gives "pelkora812_3". The counter is shared by all
// prefixes, and being atomic it gives two threads different numbers.
std::string portal_token(const char* prefix) {
    static std::atomic<unsigned> counter{0};
    return std::string(prefix) + std::to_string(static_cast<unsigned>(getpid())) + "_" +
           std::to_string(++counter);
}

Result<unsigned> portal_version(GDBusConnection* bus, const char* interface) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, &error);
    if (reply == nullptr)
        return fail(std::string("the desktop portal offers no ") + interface + ": " +
                    error_text(error));
    VariantPtr owned(reply);
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    VariantPtr value(inner);
    // Get wraps the property in a variant, so the type inside is known only here and is checked
    // before it is read.
    if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        return fail(std::string("the desktop portal's ") + interface + " has no version number");
    return g_variant_get_uint32(inner);
}

Result<VariantPtr> portal_request(GDBusConnection* bus, const char* interface, const char* method,
                                  std::vector<GVariant*> leading, GVariantBuilder* options,
                                  const std::string& what, std::chrono::milliseconds timeout,
                                  bool* cancelled) {
    // The token comes first because both the options sent and the path listened on depend on it.
    const std::string token = portal_token("pelkora");
    g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    std::vector<GVariant*> args = std::move(leading);
    args.push_back(g_variant_builder_end(options));
    // The tuple takes over the floating arguments, and the call below takes over the tuple, so
    // none of them is unreffed here.
    GVariant* parameters = g_variant_new_tuple(args.data(), args.size());

    const PrivateContext context;
    Waiter waiter;
    waiter.context = context.get();
    const std::string path = request_path(bus, token);
    const unsigned subscription = g_dbus_connection_signal_subscribe(
        bus, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, &waiter, nullptr);

    GError* error = nullptr;
    // This blocks without running the private context. A Response that arrives meanwhile stays
    // queued there until the loop below.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, interface, method, parameters, G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count()), nullptr, &error);
    if (reply == nullptr) {
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        return fail("the desktop portal refused to " + what + ": " + error_text(error));
    }
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // An older portal picks its own path; then listen there as well.
    unsigned second = 0;
    if (path != handle) {
        second = g_dbus_connection_signal_subscribe(
            bus, kPortalName, "org.freedesktop.portal.Request", "Response", handle, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_response, &waiter, nullptr);
    }
    // `handle` points into the reply, so the reply is released only after the comparison and the
    // second subscription.
    g_variant_unref(reply);

    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            static_cast<Waiter*>(data)->timed_out = true;
            return G_SOURCE_REMOVE;
        },
        &waiter, nullptr);
    // Attached to the context being iterated, so that it wakes the blocking iteration even when no
    // signal comes.
    g_source_attach(timer, context.get());
    while (!waiter.code && !waiter.timed_out) g_main_context_iteration(context.get(), TRUE);
    // The timer and both subscriptions point at the waiter on this stack frame, so they are
    // removed before any return below.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    if (second != 0) g_dbus_connection_signal_unsubscribe(bus, second);

    if (!waiter.code) return fail("the desktop portal did not answer in time to " + what);
    // Written only when a Response came. A refused call or a timeout leaves the caller's value
    // alone, so it should start out false.
    if (cancelled) *cancelled = *waiter.code == 1;
    if (*waiter.code == 1) return fail("the request to " + what + " was cancelled");
    if (*waiter.code != 0) return fail("the desktop portal could not " + what);
    return std::move(waiter.results);
}

// Tries the string form first, then the object path. The text is copied, so the handle outlives
// `results`.
Result<std::string> portal_session_handle(GVariant* results, const std::string& what) {
    const gchar* handle = nullptr;
    if (!g_variant_lookup(results, "session_handle", "&s", &handle) &&
        !g_variant_lookup(results, "session_handle", "&o", &handle))
        return fail("the desktop portal's " + what + " came without a handle");
    return std::string(handle);
}

// An empty handle does nothing, so callers need not check whether a session was opened. Errors are
// dropped, and the wait for an answer is at most 5 s.
void close_portal_session(GDBusConnection* bus, const std::string& handle) {
    if (handle.empty()) return;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kPortalName, handle.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
}

}  // namespace pelkora
