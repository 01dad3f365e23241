// The GTK window shell on a real X server (scripts/lib/x-session: 1920x1080,
// a 40 px panel, so the work area is 1920x1040), with small test pages
// served through the shell's own scheme.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/linux/gtk/glib_event_loop.hpp"
#include "platform/linux/gtk/gtk_window_shell.hpp"

// Last: Xlib's macros (None, Bool, True) would clash with the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace pelkora {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Generous: two shared cores, web processes starting up.
constexpr auto kDeadline = 60s;

// ---- waiting on the GLib loop ------------------------------------------------

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = kDeadline) {
    // A condition that already holds returns here without running the loop, so no queued GLib work
    // is dispatched in that case.
    if (done()) return true;
    // A nested loop with a poll every 20 ms: the condition often lives
    // outside GLib (X properties, window positions, pixels on screen).
    struct Wait {
        // The reference and the whole struct live on this stack frame. That works because the
        // timer removes itself in the same tick that quits the loop, so no later tick can touch
        // them.
        const std::function<bool()>& done;
        std::chrono::steady_clock::time_point deadline;
        GMainLoop* loop;
        bool ok = false;
    } wait{done, std::chrono::steady_clock::now() + limit, g_main_loop_new(nullptr, FALSE)};
    const guint tick = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Wait*>(data);
            w->ok = w->done();
            // The condition is tested before the clock, so success on the last tick still counts.
            // The clock is read only between calls of done: a condition that itself waits, such as
            // one using js_value, can run past the limit.
            if (w->ok || std::chrono::steady_clock::now() > w->deadline) {
                g_main_loop_quit(w->loop);
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        &wait);
    g_main_loop_run(wait.loop);
    g_main_loop_unref(wait.loop);
    (void)tick;
    return wait.ok;
}

// Lets everything already queued run, then a little more.
void settle() {
    // The condition starts out false, which forces the loop to run for the full 200 ms; the result
    // needs no check.
    const auto until = std::chrono::steady_clock::now() + 200ms;
    wait_until([&] { return std::chrono::steady_clock::now() > until; });
}

// ---- test pages --------------------------------------------------------------

std::string mime_of(const std::filesystem::path& path) {
    const auto ext = path.extension().string();
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "text/javascript";
    if (ext == ".css") return "text/css";
    return "application/octet-stream";
}

AssetLookup test_pages() {
    struct File {
        std::string mime;
        std::string bytes;
    };
    auto files = std::make_shared<std::map<std::string, File, std::less<>>>();
    const std::filesystem::path dir =
        std::filesystem::path(PELKORA_SOURCE_DIR) / "tests/desktop/pages";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        (*files)[entry.path().filename().string()] = File{mime_of(entry.path()), text.str()};
    }
    return [files](std::string_view path) -> std::optional<Asset> {
        const auto it = files->find(path);
        if (it == files->end()) return std::nullopt;
        const auto& bytes = it->second.bytes;
        return Asset{it->second.mime,
                     {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}};
    };
}

// ---- JavaScript in a page ----------------------------------------------------

struct JsOutcome {
    // Tells "no answer yet" from an answer: while it is false, both strings are empty. The
    // callback sets it last, after value or error.
    bool done = false;
    std::string value;  // JSON of the returned value
    std::string error;
};

WebKitWebView* web_view_of(GtkWindow* window) {
    return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
}

// Runs `body` as an async function with `message` in scope and returns what
// it returns, as JSON.
JsOutcome run_js(WebKitWebView* view, const std::string& body, const std::string& message = "") {
    auto outcome = std::make_shared<JsOutcome>();
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "message", g_variant_new_string(message.c_str()));
    auto* holder = new std::shared_ptr<JsOutcome>(outcome);
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<JsOutcome>> out(
                static_cast<std::shared_ptr<JsOutcome>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                gchar* text = jsc_value_to_json(value, 0);
                (*out)->value = text ? text : "null";
                g_free(text);
                g_object_unref(value);
            } else {
                (*out)->error = error ? error->message : "failed";
                if (error) g_error_free(error);
            }
            (*out)->done = true;
        },
        holder);
    EXPECT_TRUE(wait_until([&] { return outcome->done; })) << "script did not finish: " << body;
    return *outcome;
}

// Any script error fails the test at once, even when this runs inside a polling condition. An
// empty value is read as null, and parsing with exceptions off turns bad text into a discarded
// value, which equals none of the expected ones.
json js_value(WebKitWebView* view, const std::string& body) {
    const JsOutcome out = run_js(view, body);
    EXPECT_EQ(out.error, "") << body;
    return json::parse(out.value.empty() ? "null" : out.value, nullptr, false);
}

// A call through the bridge as the views make it; the outcome as
// {"ok":true,"reply":...} or {"ok":false,"error":"..."}.
json call_backend(WebKitWebView* view, const std::string& message) {
    // The rejection is caught inside the page and returned as ordinary data, so run_js reports
    // success for both outcomes and the tests can compare the exact error text. A reply that
    // arrives as a string is parsed as JSON first.
    const std::string body = R"(
        try {
            const reply = await window.webkit.messageHandlers.pelkora.postMessage(message);
            return { ok: true, reply: typeof reply === "string" ? JSON.parse(reply) : reply };
        } catch (e) {
            return { ok: false, error: typeof e === "string" ? e : String(e && e.message) };
        })";
    // Had the script itself failed, the value would be empty and parse to a discarded value, which
    // matches no expected object.
    return json::parse(run_js(view, body, message).value, nullptr, false);
}

// Builds the well-formed envelope. The id is the same in every call, so the tests tell answers
// apart by awaiting each call and not by its id.
std::string call_message(const std::string& cmd, const json& args = json::object()) {
    return json{{"id", 1}, {"cmd", cmd}, {"args", args}}.dump();
}

// ---- X11 views of the windows ------------------------------------------------

Display* xdisplay() {
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// A GTK widget has no GdkWindow until it is realized; 0 stands for that, and x_geometry checks for
// it before asking the server.
Window xid_of(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk_window ? GDK_WINDOW_XID(gdk_window) : 0;
}

struct XGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    // The comparison includes viewable, so an unmapped window in the right place does not equal an
    // expected geometry that ends in true.
    bool operator==(const XGeometry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const XGeometry& g) {
    return os << g.width << "x" << g.height << "+" << g.x << "+" << g.y
              << (g.viewable ? " viewable" : " unmapped");
}

// Asks the X server instead of the shell, which gives the tests a second source to hold the
// shell's own answers against. A window without an XID, or one the server does not know, comes
// back as all zeros and unmapped.
XGeometry x_geometry(GtkWindow* window) {
    XGeometry g;
    const Window xid = xid_of(window);
    if (!xid) return g;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(xdisplay(), xid, &attributes)) return g;
    Window child = 0;
    // The position in the window attributes is relative to the parent, which can be a frame made
    // by the window manager. Translating the window's own (0, 0) to the root gives the place on
    // the screen.
    XTranslateCoordinates(xdisplay(), xid, DefaultRootWindow(xdisplay()), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    // IsViewable also requires every ancestor to be mapped, so a window inside an unmapped frame
    // does not count as shown.
    g.viewable = attributes.map_state == IsViewable;
    return g;
}

// The size the window manager must keep the window at (minimum = maximum),
// or nothing when the user could resize it.
std::optional<Size> fixed_size_hint(GtkWindow* window) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(xdisplay(), xid_of(window), &hints, &supplied)) return std::nullopt;
    if (!(hints.flags & PMinSize) || !(hints.flags & PMaxSize)) return std::nullopt;
    if (hints.min_width != hints.max_width || hints.min_height != hints.max_height)
        return std::nullopt;
    return Size{hints.min_width, hints.min_height};
}

std::vector<Atom> atom_list(Display* display, Window window, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        atoms.assign(values, values + count);
    }
    if (data) XFree(data);
    return atoms;
}

Window active_window() {
    // The property holds a window id, not an atom, but both are 32-bit items in Xlib's layout, so
    // the same reader serves. With no property the result is 0.
    const auto atoms = atom_list(xdisplay(), DefaultRootWindow(xdisplay()), "_NET_ACTIVE_WINDOW");
    return atoms.empty() ? 0 : static_cast<Window>(atoms.front());
}

bool has_state(GtkWindow* window, const char* state) {
    // False makes the server create the atom if it is unknown, so a state nobody has used yet is
    // just not found in the list.
    const Atom wanted = XInternAtom(xdisplay(), state, False);
    for (Atom a : atom_list(xdisplay(), xid_of(window), "_NET_WM_STATE")) {
        if (a == wanted) return true;
    }
    return false;
}

// The colour the screen shows at (x, y), compositor included.
std::uint32_t screen_pixel(int x, int y) {
    XImage* image =
        XGetImage(xdisplay(), DefaultRootWindow(xdisplay()), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
}

// ---- the fixture -------------------------------------------------------------

const WindowSpec kResult{"result", 470, 260, true};
const WindowSpec kMenu{"menu", 360, 420, true};
// With false as the last field the window appears by itself, centred, as soon as it is created;
// the result window, with true, starts hidden and waits for show.
const WindowSpec kOnboarding{"onboarding", 520, 640, false};
const WindowSpec kSettings{"settings", 680, 660, false};

class WindowShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr))
            << "needs an X display: run under scripts/lib/x-session";
    }

    void TearDown() override {
        // Destroying a thread that is still joinable ends the process, so whatever a test left in
        // threads_ is joined here. A test that joins one itself must also clear the list, since a
        // second join throws.
        for (auto& t : threads_) t.join();
    }

    // Creates the window and waits until its page has run its script.
    WebKitWebView* open(const WindowSpec& spec) {
        const auto created = shell_.create(spec);
        EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().message);
        GtkWindow* window = shell_.gtk_window(spec.label);
        if (!window) return nullptr;
        WebKitWebView* view = web_view_of(window);
        EXPECT_TRUE(wait_until([&] {
            return js_value(view, "return window.testReady === true;") == true;
        })) << spec.label
            << " page did not load";
        return view;
    }

    GtkWindow* window(std::string_view label) { return shell_.gtk_window(label); }

    // Declared before shell_, which is built with it; members are destroyed in reverse order, so
    // the loop outlives the shell.
    GlibEventLoop loop_{[] {}};
    GtkWindowShell shell_{loop_, test_pages()};
    std::vector<std::thread> threads_;
};

// ---- the bridge --------------------------------------------------------------

TEST_F(WindowShellTest, CallsSettleThroughTheBridge) {
    shell_.set_command_handler([&](CommandCall call, std::unique_ptr<CommandReply> reply) {
        if (call.name == "echo") {
            reply->resolve(json{{"window", call.window}, {"args", call.args}});
        } else if (call.name == "fail") {
            reply->reject("nepavyko – ąčę");
        } else if (call.name == "worker_resolve") {
            threads_.emplace_back([r = std::move(reply)] {
                r->resolve(json::array({1, "du", nullptr}));
            });
        } else if (call.name == "worker_reject") {
            threads_.emplace_back([r = std::move(reply)] { r->reject("from a worker"); });
        } else if (call.name == "worker_drop") {
            threads_.emplace_back([r = std::move(reply)] {});
        } else if (call.name == "twice") {
            reply->resolve("first");
            reply->reject("second");
            reply->resolve("third");
        } else if (call.name == "null") {
            reply->resolve(nullptr);
        } else {
            reply->reject("unknown command: " + call.name);
        }
    });
    WebKitWebView* view = open(kMenu);
    ASSERT_NE(view, nullptr);

    struct Case {
        std::string message;
        json expected;
    };
    const std::vector<Case> cases = {
        {call_message("echo", {{"text", "labas"}, {"n", 2}}),
         {{"ok", true}, {"reply", {{"window", "menu"}, {"args", {{"n", 2}, {"text", "labas"}}}}}}},
        {R"({"id":7,"cmd":"echo"})",
         {{"ok", true}, {"reply", {{"window", "menu"}, {"args", json::object()}}}}},
        {call_message("fail"), {{"ok", false}, {"error", "nepavyko – ąčę"}}},
        {call_message("worker_resolve"),
         {{"ok", true}, {"reply", json::array({1, "du", nullptr})}}},
        {call_message("worker_reject"), {{"ok", false}, {"error", "from a worker"}}},
        {call_message("worker_drop"),
         {{"ok", false}, {"error", "command worker_drop ended without an answer"}}},
        {call_message("twice"), {{"ok", true}, {"reply", "first"}}},
        {call_message("null"), {{"ok", true}, {"reply", nullptr}}},
        {call_message("no_such_command"),
         {{"ok", false}, {"error", "unknown command: no_such_command"}}},
        // Malformed messages never reach the handler.
        {"not json", {{"ok", false}, {"error", "malformed message: not JSON"}}},
        {"[1,2]", {{"ok", false}, {"error", "malformed message: not a JSON object"}}},
        {R"({"id":1,"cmd":5})", {{"ok", false}, {"error", "malformed message: no command name"}}},
        {R"({"id":1,"args":{}})", {{"ok", false}, {"error", "malformed message: no command name"}}},
        {R"({"id":1,"cmd":"echo","args":[1]})",
         {{"ok", false}, {"error", "command echo: the arguments must be an object"}}},
        {R"({"id":1,"cmd":"echo","args":null})",
         {{"ok", false}, {"error", "command echo: the arguments must be an object"}}},
        {R"({"id":1,"cmd":"echo","args":{"mode":"a","mode":"b"}})",
         {{"ok", false}, {"error", "command echo: repeated key \"mode\""}}},
        {R"({"id":1,"cmd":"echo","args":{"":1,"":2}})",
         {{"ok", false}, {"error", "command echo: repeated key \"\""}}},
        // Deep enough to overflow the stack once copied, were it accepted.
        {R"({"id":1,"cmd":"echo","args":{"a":)" + std::string(100'000, '[') +
             std::string(100'000, ']') + "}}",
         {{"ok", false}, {"error", "command echo: nested deeper than 256 levels"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call_backend(view, c.message), c.expected) << c.message;
    }
}

TEST_F(WindowShellTest, WithoutAHandlerEveryCommandIsUnknown) {
    WebKitWebView* view = open(kResult);
    ASSERT_NE(view, nullptr);
    // The refusal has the same form as the one a handler gives for an unknown name, and it comes
    // as a rejection, so the page is not left waiting.
    EXPECT_EQ(call_backend(view, call_message("get_settings")),
              (json{{"ok", false}, {"error", "unknown command: get_settings"}}));
}

TEST_F(WindowShellTest, AReplyOutlivingItsWindowIsDroppedSafely) {
    std::unique_ptr<CommandReply> parked;
    shell_.set_command_handler(
        [&](CommandCall, std::unique_ptr<CommandReply> reply) { parked = std::move(reply); });
    WebKitWebView* view = open(kResult);
    ASSERT_NE(view, nullptr);
    // The call stays pending while the window goes away.
    run_js(view, "window.webkit.messageHandlers.pelkora.postMessage(message); return true;",
           call_message("wait"));
    ASSERT_TRUE(wait_until([&] { return parked != nullptr; }));
    shell_.destroy("result");
    EXPECT_FALSE(shell_.exists("result"));
    threads_.emplace_back([r = std::move(parked)] { r->resolve("too late"); });
    threads_.back().join();
    threads_.clear();
    settle();

    // The shell carries on: the window can be made again and answers.
    shell_.set_command_handler(
        [](CommandCall, std::unique_ptr<CommandReply> reply) { reply->resolve(true); });
    WebKitWebView* again = open(kResult);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(call_backend(again, call_message("x")), (json{{"ok", true}, {"reply", true}}));
}

TEST_F(WindowShellTest, AnEventReachesOnlyTheNamedWindow) {
    WebKitWebView* menu = open(kMenu);
    WebKitWebView* result = open(kResult);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(result, nullptr);

    shell_.emit("menu", "menu:open", nullptr);
    shell_.emit("result", "run:text", json{{"runId", 3}, {"text", "Labas \"pasauli\" </script>"}});
    shell_.emit("settings", "menu:open", nullptr);  // no such window: nothing happens

    ASSERT_TRUE(wait_until([&] { return js_value(menu, "return window.received.length;") == 1; }));
    ASSERT_TRUE(
        wait_until([&] { return js_value(result, "return window.received.length;") == 1; }));
    EXPECT_EQ(js_value(menu, "return window.received;"),
              json::parse(R"([{"event":"menu:open","payload":null}])"));
    EXPECT_EQ(
        js_value(result, "return window.received;"),
        json::parse(
            R"([{"event":"run:text","payload":{"runId":3,"text":"Labas \"pasauli\" </script>"}}])"));
}

// ---- letting the pages go while idle -------------------------------------------

// Web processes below this one (the sandbox puts bwrap in between).
std::vector<pid_t> web_process_ids(pid_t pid = ::getpid()) {
    std::vector<pid_t> found;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("WebKitWebProces", 0) == 0) found.push_back(pid);
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) {
            const auto below = web_process_ids(child);
            found.insert(found.end(), below.begin(), below.end());
        }
    }
    return found;
}
int web_processes() {
    return static_cast<int>(web_process_ids().size());
}

// Nothing on screen for the idle time: the one web process ends, and with it
// every page; a press (or a window shown) starts one process again, and
// every page loads anew in it.
TEST_F(WindowShellTest, PagesLetGoAfterTheIdleTimeAndComeBackInOneProcessWhenWoken) {
    WebKitWebView* menu = open(kMenu);
    WebKitWebView* result = open(kResult);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(web_processes(), 1);
    js_value(result, "window.before = true; return true;");

    shell_.set_idle_release(300ms);
    ASSERT_TRUE(shell_.show("result").ok());
    const auto shown_until = std::chrono::steady_clock::now() + 900ms;
    wait_until([&] { return std::chrono::steady_clock::now() > shown_until; });
    EXPECT_FALSE(shell_.views_released()) << "a window on screen holds the pages";
    ASSERT_TRUE(shell_.hide("result").ok());
    ASSERT_TRUE(wait_until([&] { return shell_.views_released() && web_processes() == 0; }, 20s));

    // Not let go again while the new pages load.
    shell_.set_idle_release(GtkWindowShell::kIdleRelease);
    shell_.wake_views();
    EXPECT_FALSE(shell_.views_released());
    // New pages, in new web views.
    menu = web_view_of(window("menu"));
    result = web_view_of(window("result"));
    for (WebKitWebView* view : {menu, result})
        ASSERT_TRUE(wait_until(
            [&] { return js_value(view, "return window.testReady === true;") == true; }));
    EXPECT_EQ(js_value(result, "return window.before === undefined;"), true);
    EXPECT_EQ(web_processes(), 1);
    shell_.set_idle_release(0ms);
}

// The engine's files replaced on disk while the program ran (an unattended
// upgrade): a new web process would come from the new files while the
// library here stays the old one, so the idle time lets nothing go.
TEST_F(WindowShellTest, PagesAreKeptOnceTheEnginesFilesChangedOnDisk) {
    // What the real probe finds: the mapped library and the web process's program.
    const auto real = engine_files_on_disk();
    ASSERT_EQ(real.size(), 2u);
    for (const FileIdentity& file : real) EXPECT_NE(file.inode, 0u) << file.path;
    EXPECT_NE(real[1].path.find("WebKitWebProcess"), std::string::npos);

    std::vector<FileIdentity> on_disk = {{"/lib/libwebkit2gtk-4.1.so.0", 1, 100, 5},
                                         {"/lib/webkit2gtk-4.1/WebKitWebProcess", 1, 101, 5}};
    shell_.set_engine_files_probe([&] { return on_disk; });
    ASSERT_NE(open(kResult), nullptr);
    ASSERT_EQ(web_processes(), 1);

    struct Change {
        const char* name;
        std::size_t file;
        FileIdentity now;
    };
    for (const Change& c :
         {Change{"the library replaced", 0, {"/lib/libwebkit2gtk-4.1.so.0", 1, 200, 9}},
          Change{"the web process's program rewritten",
                 1,
                 {"/lib/webkit2gtk-4.1/WebKitWebProcess", 1, 101, 9}}}) {
        SCOPED_TRACE(c.name);
        const auto before = on_disk;
        on_disk[c.file] = c.now;
        shell_.set_idle_release(200ms);
        shell_.release_views();
        EXPECT_FALSE(shell_.views_released());
        // Longer than the idle time, a few times over.
        const auto until = std::chrono::steady_clock::now() + 1500ms;
        wait_until([&] { return std::chrono::steady_clock::now() > until; });
        EXPECT_FALSE(shell_.views_released());
        EXPECT_EQ(web_processes(), 1);
        on_disk = before;
    }
    // As loaded again: let go as usual.
    shell_.set_idle_release(200ms);
    ASSERT_TRUE(wait_until([&] { return shell_.views_released() && web_processes() == 0; }, 20s));
    shell_.set_idle_release(0ms);
}

// A press that wakes the pages but shows nothing (an answer pasted in place,
// a capture that found nothing) still lets them go after the idle time.
TEST_F(WindowShellTest, PagesWokenWithNothingShownAreLetGoAgain) {
    ASSERT_NE(open(kResult), nullptr);
    shell_.set_idle_release(300ms);
    ASSERT_TRUE(wait_until([&] { return shell_.views_released() && web_processes() == 0; }, 20s));

    shell_.wake_views();
    ASSERT_FALSE(shell_.views_released());
    EXPECT_TRUE(wait_until([&] { return shell_.views_released() && web_processes() == 0; }, 20s))
        << "the woken pages were kept with nothing on screen";
    shell_.set_idle_release(0ms);
}

// Sends `sig` to every web process as the window's first load starts,
// before anything has committed: not earlier, where the engine itself gives
// up on a process that dies before it has said who it is. The processes
// signalled, none if the load never started.
std::vector<pid_t> signal_as_the_load_starts(GtkWindow* window, int sig) {
    struct Hit {
        int sig;
        std::vector<pid_t> ids;
    } hit{sig, {}};
    const gulong starts =
        g_signal_connect(web_view_of(window), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             auto& h = *static_cast<Hit*>(data);
                             if (event != WEBKIT_LOAD_STARTED || !h.ids.empty()) return;
                             h.ids = web_process_ids();
                             for (pid_t id : h.ids) ::kill(id, h.sig);
                         }),
                         &hit);
    wait_until([&] { return !hit.ids.empty(); });
    g_signal_handler_disconnect(web_view_of(window), starts);
    return hit.ids;
}

// The window's page is one of a new process: loaded, and without what the
// old one was given.
bool fresh_page(GtkWindow* window) {
    return wait_until([&] {
        const JsOutcome out =
            run_js(web_view_of(window),
                   "return window.testReady === true && window.before === undefined;");
        return out.error.empty() && out.value == "true";
    });
}

// A web process that crashes takes every page with it; they come back in
// one new process. Also when it dies before the first page has loaded,
// where a reload has nothing to load and the window would stay empty.
TEST_F(WindowShellTest, PagesComeBackInOneProcessAfterTheirProcessCrashes) {
    ASSERT_TRUE(shell_.create(kResult).ok());
    ASSERT_FALSE(signal_as_the_load_starts(window("result"), SIGKILL).empty());
    EXPECT_TRUE(fresh_page(window("result"))) << "the page that died loading stayed empty";

    ASSERT_NE(open(kMenu), nullptr);
    for (const char* label : {"menu", "result"})
        js_value(web_view_of(window(label)), "window.before = true; return true;");
    std::vector<pid_t> ids;
    ASSERT_TRUE(wait_until([&] { return !(ids = web_process_ids()).empty(); }));
    for (pid_t id : ids) ::kill(id, SIGKILL);
    EXPECT_TRUE(fresh_page(window("menu")));
    EXPECT_TRUE(fresh_page(window("result")));
    EXPECT_EQ(web_processes(), 1);
}

// A web process that dies every time it starts is started again only a few
// rounds: then the shell says the views are lost, once, starts no process
// any more, and makes no window.
TEST_F(WindowShellTest, AWebProcessThatKeepsCrashingIsGivenUpOnAndSaysSo) {
    std::vector<std::string> lost;
    shell_.set_views_lost_handler([&](const std::string& why) { lost.push_back(why); });
    ASSERT_TRUE(shell_.create(kResult).ok());
    // Every web process is killed as its page starts loading, in this web
    // view and in each new one the shell puts into the window.
    using LoadChanged = void (*)(WebKitWebView*, WebKitLoadEvent, gpointer);
    static const LoadChanged kill_at_start = +[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
        if (event != WEBKIT_LOAD_STARTED) return;
        for (pid_t id : web_process_ids()) ::kill(id, SIGKILL);
    };
    g_signal_connect(web_view_of(window("result")), "load-changed", G_CALLBACK(kill_at_start),
                     nullptr);
    const gulong added = g_signal_connect(
        window("result"), "add", G_CALLBACK(+[](GtkContainer*, GtkWidget* child, gpointer) {
            if (WEBKIT_IS_WEB_VIEW(child))
                g_signal_connect(child, "load-changed", G_CALLBACK(kill_at_start), nullptr);
        }),
        nullptr);
    const bool given_up = wait_until([&] { return !lost.empty(); }, 60s);
    g_signal_handler_disconnect(window("result"), added);
    ASSERT_TRUE(given_up) << "the crashing process is started again and again";
    EXPECT_EQ(lost, std::vector<std::string>{"the pages' web process keeps crashing"});
    EXPECT_FALSE(shell_.start_views().ok());
    EXPECT_FALSE(shell_.create(kMenu).ok());
    shell_.wake_views();
    // The last one killed is gone once its parent has reaped it, which a
    // loaded machine may take a moment to do.
    EXPECT_TRUE(wait_until([&] { return web_processes() == 0; }, 30s));
    // Longer than the spacing of the restarts: none comes.
    const auto until = std::chrono::steady_clock::now() + 4s;
    wait_until([&] { return web_processes() > 0 || std::chrono::steady_clock::now() > until; },
               10s);
    EXPECT_EQ(web_processes(), 0);
    EXPECT_EQ(lost.size(), 1u);
}

// A web process that never finishes loading the pages (here: stopped as the
// load starts) is ended after the limit, and the pages load in a new one.
TEST_F(WindowShellTest, PagesThatDoNotLoadInTimeGetANewProcess) {
    shell_.set_load_limit(2s);
    ASSERT_TRUE(shell_.create(kResult).ok());
    const auto stuck = signal_as_the_load_starts(window("result"), SIGSTOP);
    ASSERT_FALSE(stuck.empty());

    EXPECT_TRUE(fresh_page(window("result"))) << "the page never loaded";
    const auto now = web_process_ids();
    for (pid_t id : stuck) {
        EXPECT_EQ(std::count(now.begin(), now.end(), id), 0) << "the stuck process lives on";
        ::kill(id, SIGCONT);
    }
}

// ---- the page's confinement --------------------------------------------------

TEST_F(WindowShellTest, ThePageRunsUnderItsPolicyAndCannotLeave) {
    WebKitWebView* view = open(kResult);
    ASSERT_NE(view, nullptr);
    // Copied into a string because the returned pointer belongs to the view and may not outlast a
    // change of address; the copy is compared again after the navigation attempt.
    const std::string page = webkit_web_view_get_uri(view);
    EXPECT_EQ(page, "pelkora://app/index.html?view=result");
    EXPECT_EQ(js_value(view, "return window.view;"), "result");

    // The policy came with the page: the inline script did not run.
    EXPECT_EQ(js_value(view, "return window.inlineRan === true;"), false);
    // No network, and an unknown file is not served.
    EXPECT_EQ(js_value(view, R"(
        try { await fetch("https://example.com/"); return "fetched"; } catch (e) { return "blocked"; })"),
              "blocked");
    // The lookup from test_pages returns nothing for this name, and the import must fail instead
    // of receiving some other file.
    EXPECT_EQ(js_value(view, R"(
        try { await import("./missing.js"); return "loaded"; } catch (e) { return "failed"; })"),
              "failed");
    // The recorded connect-src violation shows that the policy stopped the fetch; a machine
    // without a network would also have given "blocked". The report may come after the rejection,
    // hence the wait.
    EXPECT_TRUE(wait_until([&] {
        return js_value(view, "return window.violations.includes('connect-src');") == true;
    }));

    // Navigation away is refused: the page and its state stay.
    std::vector<std::string> asked;
    // An emission hook observes the signal on every web view without being a handler, so it cannot
    // influence the decision. It stays installed as long as its callback returns TRUE.
    const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
            // The first parameter is the view that emitted the signal; the decision comes second.
            auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&params[1]));
            // The signal also asks about responses, whose decisions are of another type and carry
            // no navigation action.
            if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
                auto* action = webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                static_cast<std::vector<std::string>*>(data)->push_back(
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
            }
            return TRUE;
        },
        &asked, nullptr);
    // The variable is set just before leaving, so it survives only if the document is not
    // replaced.
    run_js(view, "window.stayed = 'yes'; location.href = 'https://example.com/'; return true;");
    EXPECT_TRUE(wait_until([&] { return !asked.empty(); }));
    // The hook holds a pointer to the local vector, so it has to go before the test ends. Nothing
    // between installing and removing it may return early, which is why that wait is an EXPECT.
    g_signal_remove_emission_hook(signal, hook);
    // A navigation that was let through would need a moment to change the address, so the checks
    // come after a pause.
    settle();
    EXPECT_EQ(asked, std::vector<std::string>{"https://example.com/"});
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), page);
    EXPECT_EQ(js_value(view, "return window.stayed;"), "yes");
    // Nor does a page open windows.
    EXPECT_EQ(js_value(view, "return window.open('pelkora://app/index.html') === null;"), true);
}

// ---- windows -----------------------------------------------------------------

TEST_F(WindowShellTest, APopupIsCreatedHiddenAndShowsWhereItWasMoved) {
    ASSERT_NE(open(kResult), nullptr);
    GtkWindow* popup = window("result");
    EXPECT_EQ(shell_.is_visible("result").value(), false);
    EXPECT_EQ(shell_.inner_size("result"), (Size{470, 260}));
    EXPECT_EQ(shell_.outer_size("result"), (Size{470, 260}));
    EXPECT_EQ(shell_.scale_factor("result"), 1.0);
    EXPECT_STREQ(gtk_window_get_title(popup), "Pelkora");
    EXPECT_FALSE(gtk_window_get_decorated(popup));

    // Placed while hidden, then shown: it opens right there, on top, outside
    // the taskbar, with the focus.
    ASSERT_TRUE(shell_.move("result", Point{116, 116}).ok());
    ASSERT_TRUE(shell_.show("result").ok());
    ASSERT_TRUE(shell_.force_foreground("result").ok());
    EXPECT_EQ(shell_.is_visible("result").value(), true);
    const XGeometry expected{116, 116, 470, 260, true};
    EXPECT_TRUE(wait_until([&] { return x_geometry(popup) == expected; })) << x_geometry(popup);
    EXPECT_TRUE(wait_until([&] { return active_window() == xid_of(popup); }));
    EXPECT_TRUE(has_state(popup, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(has_state(popup, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(has_state(popup, "_NET_WM_STATE_SKIP_PAGER"));
    EXPECT_EQ(fixed_size_hint(popup), (Size{470, 260}));
    EXPECT_EQ(shell_.outer_position("result"), (Point{116, 116}));

    // Moving a shown window, and reading the position back.
    ASSERT_TRUE(shell_.move("result", Point{1314, 780}).ok());
    EXPECT_TRUE(wait_until([&] {
        return shell_.outer_position("result") == Point{1314, 780};
    })) << x_geometry(popup);
    EXPECT_EQ(x_geometry(popup), (XGeometry{1314, 780, 470, 260, true}));

    // Hidden and shown again: same place, same page.
    ASSERT_TRUE(shell_.hide("result").ok());
    EXPECT_TRUE(wait_until([&] { return !x_geometry(popup).viewable; }));
    EXPECT_EQ(shell_.is_visible("result").value(), false);
    ASSERT_TRUE(shell_.show("result").ok());
    EXPECT_TRUE(wait_until([&] {
        return x_geometry(popup) == XGeometry{1314, 780, 470, 260, true};
    })) << x_geometry(popup);

    ASSERT_TRUE(shell_.set_always_on_top("result", false).ok());
    EXPECT_TRUE(wait_until([&] { return !has_state(popup, "_NET_WM_STATE_ABOVE"); }));
}

TEST_F(WindowShellTest, AWindowOpensCentredOnTheWorkAreaWithTheFocus) {
    ASSERT_NE(open(kOnboarding), nullptr);
    GtkWindow* onboarding = window("onboarding");
    EXPECT_EQ(shell_.is_visible("onboarding").value(), true);
    // (1920 − 520) / 2 and (1040 − 640) / 2.
    const XGeometry expected{700, 200, 520, 640, true};
    EXPECT_TRUE(wait_until([&] { return x_geometry(onboarding) == expected; }))
        << x_geometry(onboarding);
    EXPECT_TRUE(wait_until([&] { return active_window() == xid_of(onboarding); }));
    EXPECT_FALSE(has_state(onboarding, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_FALSE(has_state(onboarding, "_NET_WM_STATE_ABOVE"));
    EXPECT_EQ(shell_.outer_position("onboarding"), (Point{700, 200}));

    shell_.destroy("onboarding");
    EXPECT_FALSE(shell_.exists("onboarding"));
    EXPECT_FALSE(shell_.show("onboarding").ok());
    EXPECT_FALSE(shell_.outer_position("onboarding").has_value());
}

TEST_F(WindowShellTest, ForceForegroundTakesTheFocusFromAnotherProgram) {
    ASSERT_NE(open(kMenu), nullptr);
    GtkWindow* menu = window("menu");
    ASSERT_TRUE(shell_.move("menu", Point{300, 300}).ok());
    ASSERT_TRUE(shell_.show("menu").ok());
    ASSERT_TRUE(wait_until([&] { return x_geometry(menu).viewable; }));

    // Another client's window, activated as a user would.
    Display* other = XOpenDisplay(nullptr);
    // A second connection makes its windows belong to a different client, so the window manager
    // treats them as another program's.
    ASSERT_NE(other, nullptr);
    const Window root = DefaultRootWindow(other);
    const Window foreign = XCreateSimpleWindow(other, root, 50, 50, 400, 300, 0, 0, 0xFFFFFF);
    XStoreName(other, foreign, "someone else");
    XMapWindow(other, foreign);
    XSync(other, False);
    auto activate_foreign = [&] {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = foreign;
        event.xclient.message_type = XInternAtom(other, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        // In the EWMH message this is the source indication; 2 stands for a direct user action, as
        // from a pager or taskbar.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        // The request goes to the root window with the substructure masks, which is where a window
        // manager listens; the window to activate is named inside the event.
        XSendEvent(other, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(other, False);
    };
    // The request is sent again on every poll, because one sent before the manager has taken on
    // the new window may have no effect.
    EXPECT_TRUE(wait_until([&] {
        activate_foreign();
        return active_window() == foreign;
    }));

    ASSERT_TRUE(shell_.force_foreground("menu").ok());
    // The focus has to move away from a window that demonstrably had it, which the wait above
    // established.
    EXPECT_TRUE(wait_until([&] { return active_window() == xid_of(menu); }));
    XDestroyWindow(other, foreign);
    XCloseDisplay(other);
}

// Hiding the focused menu makes the window manager give the focus back to
// the program before it, which answers with the manager's timestamp, late;
// showing the result at once, the manager focuses it within the same
// millisecond, and that late answer used to take the focus back from it.
TEST_F(WindowShellTest, APopupShownAsAnotherHidesKeepsTheFocusFromALateAnswer) {
    ASSERT_NE(open(kMenu), nullptr);
    ASSERT_NE(open(kResult), nullptr);
    GtkWindow* result = window("result");

    // The user's program: it takes the focus when the manager asks it to,
    // but only when the test says, as a busy program would.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window root = DefaultRootWindow(other);
    const Window editor = XCreateSimpleWindow(other, root, 50, 50, 400, 300, 0, 0, 0xFFFFFF);
    Atom take_focus = XInternAtom(other, "WM_TAKE_FOCUS", False);
    XSetWMProtocols(other, editor, &take_focus, 1);
    XMapWindow(other, editor);
    XSync(other, False);
    const auto answer_late = [&] {
        std::optional<Time> asked;
        while (XPending(other) > 0) {
            XEvent event;
            XNextEvent(other, &event);
            if (event.type == ClientMessage &&
                static_cast<Atom>(event.xclient.data.l[0]) == take_focus)
                asked = static_cast<Time>(event.xclient.data.l[1]);
        }
        if (asked) XSetInputFocus(other, editor, RevertToParent, *asked);
        XSync(other, False);
    };
    EXPECT_TRUE(wait_until([&] {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = editor;
        event.xclient.message_type = XInternAtom(other, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        XSendEvent(other, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        answer_late();
        return active_window() == editor;
    }));

    for (int round = 0; round < 8; ++round) {
        ASSERT_TRUE(shell_.show("menu").ok());
        ASSERT_TRUE(shell_.force_foreground("menu").ok());
        ASSERT_TRUE(wait_until([&] { return active_window() == xid_of(window("menu")); }));
        settle();
        answer_late();  // what the editor was asked meanwhile is no longer news

        ASSERT_TRUE(shell_.hide("menu").ok());
        ASSERT_TRUE(shell_.show("result").ok());
        ASSERT_TRUE(shell_.force_foreground("result").ok());
        ASSERT_TRUE(wait_until([&] { return active_window() == xid_of(result); }));
        settle();
        answer_late();
        settle();
        // GTK may keep the focus on a child window of its own.
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(xdisplay(), &focus, &revert);
        for (Window w = focus; w != 0 && w != PointerRoot && w != DefaultRootWindow(xdisplay());) {
            if (w == xid_of(result)) break;
            Window root_return = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(xdisplay(), w, &root_return, &parent, &children, &count)) break;
            if (children) XFree(children);
            focus = w = parent;
        }
        EXPECT_EQ(focus, xid_of(result)) << "round " << round << ": the editor took the focus back";
        ASSERT_TRUE(shell_.hide("result").ok());
        XSetInputFocus(other, editor, RevertToParent, CurrentTime);
        XSync(other, False);
        ASSERT_TRUE(wait_until([&] { return active_window() == editor; }));
    }
    XDestroyWindow(other, editor);
    XCloseDisplay(other);
}

TEST_F(WindowShellTest, SetInnerSizeResizesTheWindow) {
    ASSERT_NE(open(kResult), nullptr);
    GtkWindow* popup = window("result");
    ASSERT_TRUE(shell_.move("result", Point{100, 100}).ok());
    ASSERT_TRUE(shell_.show("result").ok());

    for (const Size size : {Size{470, 884}, Size{470, 120}, Size{600, 300}}) {
        ASSERT_TRUE(shell_.set_inner_size("result", size.width, size.height).ok());
        EXPECT_EQ(shell_.inner_size("result"), size);
        EXPECT_EQ(shell_.outer_size("result"), size);
        EXPECT_TRUE(wait_until([&] {
            const auto g = x_geometry(popup);
            return g.width == size.width && g.height == size.height;
        })) << size.width
            << "x" << size.height << " but " << x_geometry(popup);
        EXPECT_EQ(fixed_size_hint(popup), size);
    }
    EXPECT_FALSE(shell_.set_inner_size("result", std::nan(""), 100).ok());
    EXPECT_FALSE(shell_.set_inner_size("result", 470, -5).ok());
    EXPECT_EQ(shell_.inner_size("result"), (Size{600, 300}));
}

TEST_F(WindowShellTest, CreateRefusesBadSpecsAndDuplicates) {
    EXPECT_TRUE(shell_.create(kMenu).ok());
    // The same label a second time is an error and does not replace the existing window.
    EXPECT_FALSE(shell_.create(kMenu).ok());
    // The label becomes the view parameter in the page's address, so this one would read
    // ?view=x&view=menu and add a second parameter.
    EXPECT_FALSE(shell_.create(WindowSpec{"x&view=menu", 100, 100, true}).ok());
    EXPECT_FALSE(shell_.create(WindowSpec{"", 100, 100, true}).ok());
    EXPECT_FALSE(shell_.create(WindowSpec{"wide", 0, 100, true}).ok());
    // A refused create must not leave a half-made window registered under its label.
    EXPECT_FALSE(shell_.exists("wide"));
}

TEST_F(WindowShellTest, MonitorsAndPointerAreInPhysicalPixels) {
    const auto monitors = shell_.monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].bounds, (Rect{0, 0, 1920, 1080}));
    // The 40 px panel is taken off the height: 1080 − 40 = 1040.
    EXPECT_EQ(monitors[0].work_area, (Rect{0, 0, 1920, 1040}));

    ASSERT_NE(open(kResult), nullptr);
    ASSERT_TRUE(shell_.move("result", Point{1314, 780}).ok());
    // The popup has been moved but not shown, and its monitor must still be known.
    const auto of = shell_.monitor_of("result");
    ASSERT_TRUE(of.has_value());
    EXPECT_EQ(of->work_area, (Rect{0, 0, 1920, 1040}));
    EXPECT_FALSE(shell_.monitor_of("nothing").has_value());

    // The -1 means the screen the pointer is on; the position is in root window pixels, the same
    // ones the shell is expected to report.
    XTestFakeMotionEvent(xdisplay(), -1, 123, 456, CurrentTime);
    XSync(xdisplay(), False);
    EXPECT_TRUE(wait_until([&] {
        const auto p = shell_.pointer_position();
        return p && p->x == 123 && p->y == 456;
    }));
}

// The see-through parts of a view show what lies behind the window.
TEST_F(WindowShellTest, TheWindowIsTransparentOutsideThePage_sCard) {
    // Sampled before the window exists, as the reference. The point lies inside the later window,
    // which spans 200 to 670 across and 200 to 460 down, but outside the card, which ends at 300.
    const std::uint32_t desktop = screen_pixel(400, 400);
    ASSERT_NE(open(kResult), nullptr);
    ASSERT_TRUE(shell_.move("result", Point{200, 200}).ok());
    ASSERT_TRUE(shell_.show("result").ok());
    // The card (200, 30, 40) fills the window's top-left 100 x 100.
    EXPECT_TRUE(wait_until([&] { return screen_pixel(250, 250) == 0xC81E28; }))
        << std::hex << screen_pixel(250, 250);
    EXPECT_EQ(screen_pixel(400, 400), desktop) << std::hex << screen_pixel(400, 400);
}

// Drags the window by the card at its top-left (the page's drag handle) with
// real pointer input, by (dx, dy), dx at least 2 px.
void drag_by_header(GtkWindow* window, int dx, int dy) {
    // Taken before the button goes down, so the window must already be at rest; both the grab
    // point and the progress check count from here.
    const XGeometry from = x_geometry(window);
    const int grab_x = from.x + 50;
    const int grab_y = from.y + 50;
    // Waits until the card is really on the screen, so that the press lands on the page's handle.
    // A failed assertion here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(wait_until([&] { return screen_pixel(grab_x, grab_y) == 0xC81E28; }));
    Display* x = xdisplay();
    XTestFakeMotionEvent(x, -1, grab_x, grab_y, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XSync(x, False);
    // The move starts once the page's message arrives; keep nudging the
    // pointer until the window follows.
    int step = 0;
    // The extra pixel alternates between 0 and 1, so every poll is a real movement even when the
    // target stays the same. Progress counts once the window has moved more than half the way:
    // over 50 px for dx = 100, over 200 px for dx = -400.
    EXPECT_TRUE(wait_until([&] {
        XTestFakeMotionEvent(x, -1, grab_x + dx + (step++ % 2), grab_y + dy, CurrentTime);
        XSync(x, False);
        return std::abs(x_geometry(window).x - from.x) > std::abs(dx) / 2;
    })) << x_geometry(window);
    // Drops the extra pixel before the button is released, so the window ends exactly (dx, dy)
    // from its start.
    XTestFakeMotionEvent(x, -1, grab_x + dx, grab_y + dy, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
}

TEST_F(WindowShellTest, TheHeaderDragsTheWindow) {
    ASSERT_NE(open(kMenu), nullptr);
    GtkWindow* menu = window("menu");
    ASSERT_TRUE(shell_.move("menu", Point{400, 300}).ok());
    ASSERT_TRUE(shell_.show("menu").ok());
    ASSERT_TRUE(wait_until([&] {
        return x_geometry(menu) == XGeometry{400, 300, 360, 420, true};
    }));
    drag_by_header(menu, 100, 60);
    EXPECT_TRUE(wait_until([&] {
        return shell_.outer_position("menu") == Point{500, 360};
    })) << x_geometry(menu);
}

// Centred once; after the user moved it, hiding and showing it (the tray,
// a second launch) leaves it where the user put it.
TEST_F(WindowShellTest, AWindowShownAgainStaysWhereTheUserLeftIt) {
    ASSERT_NE(open(kSettings), nullptr);
    GtkWindow* settings = window("settings");
    // (1920 − 680) / 2 and (1040 − 660) / 2.
    ASSERT_TRUE(wait_until([&] {
        return x_geometry(settings) == XGeometry{620, 190, 680, 660, true};
    })) << x_geometry(settings);
    // The page fits the height to its content, so centring it again would
    // now give another spot than the first one.
    ASSERT_TRUE(shell_.set_inner_size("settings", 680, 520).ok());
    ASSERT_TRUE(wait_until([&] { return x_geometry(settings).height == 520; }))
        << x_geometry(settings);
    drag_by_header(settings, -400, 150);
    const XGeometry moved{220, 340, 680, 520, true};
    ASSERT_TRUE(wait_until([&] { return x_geometry(settings) == moved; })) << x_geometry(settings);

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(shell_.hide("settings").ok());
        ASSERT_TRUE(wait_until([&] { return !x_geometry(settings).viewable; }));
        settle();
        ASSERT_TRUE(shell_.show("settings").ok());
        ASSERT_TRUE(wait_until([&] { return x_geometry(settings).viewable; }));
        settle();  // a late re-centring would show here
        EXPECT_EQ(x_geometry(settings), moved) << "round " << round;
        EXPECT_EQ(shell_.outer_position("settings"), (Point{220, 340}));
    }

    // A placement asked for while hidden still wins.
    ASSERT_TRUE(shell_.hide("settings").ok());
    ASSERT_TRUE(shell_.move("settings", Point{100, 80}).ok());
    ASSERT_TRUE(shell_.show("settings").ok());
    EXPECT_TRUE(wait_until([&] {
        return x_geometry(settings) == XGeometry{100, 80, 680, 520, true};
    })) << x_geometry(settings);
}

}  // namespace
}  // namespace pelkora
