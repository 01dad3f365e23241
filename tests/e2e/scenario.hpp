#pragma once
// One end-to-end scenario: the real program of the test build on the virtual
// desktop (scripts/lib/x-session inside scripts/lib/keyring-session), with a
// fresh home and configuration folder, aimed at a local Gemini stand-in.
// What the user sees is read from outside: X window state, the clipboard,
// the editor's saved file, and the pages through the program's read-out
// socket. Input is given as a user gives it: keys and clicks through XTest.

// GoogleTest before any X11 header, whose macros clash with its names.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/command_output.hpp"
#include "desktop/program_under_test.hpp"
#include "desktop/readout_client.hpp"
#include "desktop/x_probe.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "platform/linux/services/secret_store.hpp"

namespace pelkora::test {

namespace fs = std::filesystem;

inline constexpr const char* kGoodKey = "AIzaE2eTestKeyNotReal0000";

inline std::string clipboard_text() {
    return output_of("xclip -o -selection clipboard 2>/dev/null");
}

// Puts `text` on the clipboard as another program would; true once it is there.
inline bool set_clipboard(const std::string& text) {
    FILE* pipe = popen("xclip -selection clipboard -i", "w");
    if (!pipe) return false;
    fwrite(text.data(), 1, text.size(), pipe);
    pclose(pipe);
    return eventually([&] { return clipboard_text() == text; });
}

// A JavaScript string literal holding `text`.
inline std::string js_string(const std::string& text) {
    return nlohmann::json(text).dump();
}

class Scenario : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(probe.ok()) << "no X display";
        if (!std::getenv("PELKORA_THROWAWAY_KEYRING"))
            GTEST_SKIP() << "needs the throwaway keyring";
        // Short: the read-out socket's path must fit a socket address.
        std::string pattern = (fs::temp_directory_path() / "pelkora-e2e.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home = pattern;
        fs::create_directories(home / "home");
        fs::create_directories(home / "config");
        // The keyring outlives scenarios; each starts without a key.
        (void)keyring.remove_api_key();
    }

    void TearDown() override {
        programs.clear();
        if (home.empty()) return;
        (void)keyring.remove_api_key();
        fs::remove_all(home);
    }

    // Starts an instance of the program; the first one started is program().
    ProgramUnderTest& launch(const std::vector<std::string>& extra_env = {}) {
        const std::string name = "run" + std::to_string(programs.size());
        // The kept answers too stay in the scenario's own home.
        std::vector<std::string> env{
            "HOME=" + (home / "home").string(), "XDG_DATA_HOME=" + (home / "data").string(),
            "PELKORA_API_BASE=" + server.base(), "PELKORA_TEST_READOUT=" + readout_path().string()};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        programs.push_back(std::make_unique<ProgramUnderTest>(PELKORA_APP_PATH, home / "config",
                                                              home / (name + ".stderr"), env));
        return *programs.back();
    }
    ProgramUnderTest& program() { return *programs.front(); }
    std::string diagnostics() { return programs.empty() ? "" : program().stderr_text(); }
    // Ends every instance, so that the next launch() is a fresh start.
    void quit() { programs.clear(); }

    fs::path settings_file() const {
        return home / "config" / "lt.pelkora.Pelkora" / "settings.json";
    }
    fs::path readout_path() const { return home / "readout.sock"; }

    void write_settings(const std::string& json) {
        fs::create_directories(settings_file().parent_path());
        std::ofstream(settings_file()) << json;
    }
    std::optional<nlohmann::json> settings() {
        std::ifstream in(settings_file());
        if (!in) return std::nullopt;
        auto doc = nlohmann::json::parse(in, nullptr, false);
        if (doc.is_discarded()) return std::nullopt;
        return doc;
    }
    // A user who has been through onboarding, with the key stored.
    void onboarded(const std::string& extra_settings = "") {
        ASSERT_TRUE(keyring.write_api_key(kGoodKey));
        onboarded_without_gemini_key(extra_settings);
    }
    // One who has been through it choosing another server: no Gemini key.
    void onboarded_without_gemini_key(const std::string& extra_settings) {
        write_settings("{\"onboarded\": true" +
                       (extra_settings.empty() ? "" : ", " + extra_settings) + "}");
    }

    // The settings view asks for the model list once it opens: scripted
    // ahead of it, so that it does not take a run's answer.
    void answer_model_list() {
        server.push(body_response(200, R"({"models": [{"name": "models/gemini-3.5-flash-lite",
            "supportedGenerationMethods": ["generateContent"]}]})"));
    }
    bool model_list_asked() {
        return eventually([&] {
            for (const auto& r : server.requests())
                if (r.method == "GET") return true;
            return false;
        });
    }
    // The requests of runs and key checks, without model list requests.
    std::vector<RecordedRequest> generations() {
        std::vector<RecordedRequest> out;
        for (auto& r : server.requests())
            if (r.method == "POST") out.push_back(std::move(r));
        return out;
    }
    bool generations_reach(std::size_t count) {
        return eventually([&] { return generations().size() >= count; });
    }

    struct Reading {
        std::string value;
        Window window = 0;
    };

    // The value of `script` in the page of window `label`, or nothing when
    // the program does not answer or has no such window.
    std::optional<Reading> read(const std::string& label, const std::string& script) {
        const auto doc = nlohmann::json::parse(ask(label, script), nullptr, false);
        if (!doc.is_object() || !doc.contains("value")) return std::nullopt;
        return Reading{doc["value"].get<std::string>(), doc.value("window_id", Window{0})};
    }

    // One question on the read-out socket; the reply line, empty without one.
    std::string ask(const std::string& label, const std::string& script) {
        return ask_readout(readout_path().string(), label, script);
    }

    std::string page_text(const std::string& label) {
        // The text as written, whatever the style does to its case.
        const auto r = read(label, "document.body.textContent");
        return r ? r->value : "";
    }
    bool page_shows(const std::string& label, const std::string& text,
                    std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
        return eventually([&] { return page_text(label).find(text) != std::string::npos; },
                          deadline);
    }

    // The window of that label as the desktop has it, while it is on screen.
    std::optional<XWindowInfo> shown(const std::string& label) {
        const auto r = read(label, "''");
        if (!r || r->window == 0) return std::nullopt;
        const auto info = probe.info(r->window);
        if (!info.viewable) return std::nullopt;
        return info;
    }
    bool hidden(const std::string& label) { return !shown(label).has_value(); }

    // Clicks the middle of the element that `find` (a JavaScript expression)
    // gives, where it is on the screen.
    bool click_element(const std::string& label, const std::string& find) {
        const std::string script =
            "(() => { const e = " + find +
            "; if (!e) return ''; e.scrollIntoView({block: 'nearest'});"
            " const r = e.getBoundingClientRect();"
            " return JSON.stringify([r.x + r.width / 2, r.y + r.height / 2]); })()";
        std::optional<Reading> at;
        if (!eventually([&] { return (at = read(label, script)) && !at->value.empty(); }))
            return false;
        const auto point = nlohmann::json::parse(at->value, nullptr, false);
        const auto window = probe.info(at->window);
        if (!point.is_array() || !window.viewable) return false;
        probe.click(window.x + static_cast<int>(point[0].get<double>()),
                    window.y + static_cast<int>(point[1].get<double>()), 1);
        return true;
    }
    // The first element matching `selector` whose text is `text`.
    bool click(const std::string& label, const std::string& selector, const std::string& text) {
        return click_element(label, "[...document.querySelectorAll(" + js_string(selector) +
                                        ")].find(e => e.textContent.trim() === " + js_string(text) +
                                        ")");
    }

    // Clicks a field and waits until the page has given it the focus: keys
    // typed while the click is still on its way go elsewhere, and the
    // field's first letters with them.
    bool focus_on(const std::string& label, const std::string& find) {
        return click_element(label, find) &&
               page_says(label, "document.activeElement === (" + find + ")");
    }
    // Types into a field once it has the focus, as a user does: the field
    // emptied first, and typed again if it does not hold the text (a page
    // that redraws while the keys arrive, as when a server's answer comes
    // in, can take some of them). True once it holds the text.
    bool type_into(const std::string& label, const std::string& find, const std::string& text) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!focus_on(label, find) || !keys("ctrl+a BackSpace") || !type(text)) return false;
            if (page_says(label, "(" + find + ").value === " + js_string(text),
                          std::chrono::seconds(5)))
                return true;
        }
        return false;
    }
    // Clicks until the page shows what the click opens: a click that lands
    // while the page is being redrawn does nothing, and a user clicks again.
    bool click_until(const std::string& label, const std::string& selector, const std::string& text,
                     const std::string& shown_after) {
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (!click(label, selector, text)) return false;
            if (page_shows(label, shown_after, std::chrono::seconds(5))) return true;
        }
        return false;
    }
    // Waits until a script's condition holds on the page.
    bool page_says(const std::string& label, const std::string& condition,
                   std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
        return eventually(
            [&] {
                const auto r = read(label, "(() => (" + condition + ") ? 'yes' : 'no')()");
                return r && r->value == "yes";
            },
            deadline);
    }

    // Types text with the keyboard into whatever has the focus.
    static bool type(const std::string& text) {
        return std::system(("xdotool type --delay 5 -- " + shell_quoted(text)).c_str()) == 0;
    }
    // Key presses in xdotool's names ("ctrl+a BackSpace") to whatever has the focus.
    static bool keys(const std::string& keys) { return xdotool("key --delay 20 " + keys); }
    static bool xdotool(const std::string& arguments) {
        return std::system(("xdotool " + arguments).c_str()) == 0;
    }
    static bool move_pointer(int x, int y) {
        return std::system(
                   ("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)).c_str()) ==
               0;
    }
    static std::string shell_quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    // Any window of the program on screen.
    bool any_window_shown() {
        for (const auto& w : probe.windows_of(program().pid()))
            if (w.viewable) return true;
        return false;
    }
    // The program has started once its read-out answers: setup, hotkeys
    // included, runs before its event loop serves anyone. (Probing the
    // hotkeys by grabbing them before that would race the program's own grabs.)
    bool ready() {
        return eventually([&] { return !ask("none", "''").empty(); });
    }
    // Holds the default hotkey of the first mode.
    bool holds_hotkeys() { return ready() && probe.held_elsewhere(XK_1, ControlMask | ShiftMask); }

    XProbe probe;
    fs::path home;
    SecretServiceStore keyring;
    GeminiStandIn server;
    std::vector<std::unique_ptr<ProgramUnderTest>> programs;
};

// A stream whose key Google turns down.
inline ScriptedResponse bad_key_response() {
    return body_response(
        400,
        R"({"error": {"code": 400, "message": "API key not valid. Please pass a valid API key.",
        "status": "INVALID_ARGUMENT", "details": [{"@type": "type.googleapis.com/google.rpc.ErrorInfo",
        "reason": "API_KEY_INVALID", "domain": "googleapis.com"}]}})");
}

// The free allowance of the day is used up.
inline ScriptedResponse daily_limit_response() {
    return body_response(429,
                         R"({"error": {"code": 429, "message": "You exceeded your current quota.",
        "status": "RESOURCE_EXHAUSTED", "details": [{"@type": "type.googleapis.com/google.rpc.QuotaFailure",
        "violations": [{"quotaMetric": "generativelanguage.googleapis.com/generate_content_free_tier_requests",
        "quotaId": "GenerateRequestsPerDayPerProjectPerModel-FreeTier"}]}]}})");
}

// Too many requests in a minute (searches refused on a free key look like this).
inline ScriptedResponse per_minute_limit_response() {
    return body_response(429, R"({"error": {"code": 429, "message": "Resource has been exhausted.",
        "status": "RESOURCE_EXHAUSTED"}})");
}

}  // namespace pelkora::test
