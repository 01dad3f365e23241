#pragma once
// The real program of the test build inside a Wayland test session, with a
// fresh home and configuration, an onboarded user whose key is in the
// throwaway keyring, aimed at a local Gemini stand-in. What it does is read
// from outside: the stand-in's requests, the pages through the read-out
// socket, the clipboard through wl-paste, the editor's saved file.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "desktop/command_output.hpp"
#include "desktop/eventually.hpp"
#include "desktop/program_under_test.hpp"
#include "desktop/readout_client.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "platform/linux/services/secret_store.hpp"

namespace pelkora::test {

// The Wayland clipboard's text; KWin's wl-paste waits forever on an empty one.
inline std::string wayland_clipboard() {
    return output_of("timeout 3 wl-paste --no-newline 2>/dev/null");
}

// Puts `text` on the Wayland clipboard as another program would. wl-copy
// serves it until another copy replaces it: it must not hold the test's
// output open, or a test that fails before then waits for its time-out.
inline bool set_wayland_clipboard(const std::string& text) {
    FILE* pipe = popen("wl-copy >/dev/null 2>&1", "w");
    if (!pipe) return false;
    fwrite(text.data(), 1, text.size(), pipe);
    pclose(pipe);
    return eventually([&] { return wayland_clipboard() == text; });
}

// Puts `text` in the primary selection, as a program the user selected in
// would; clear_wayland_primary ends its wl-copy.
inline bool set_wayland_primary(const std::string& text) {
    FILE* pipe = popen("wl-copy --primary >/dev/null 2>&1", "w");
    if (!pipe) return false;
    fwrite(text.data(), 1, text.size(), pipe);
    pclose(pipe);
    return eventually(
        [&] { return output_of("timeout 3 wl-paste --primary --no-newline 2>/dev/null") == text; });
}

inline void clear_wayland_primary() {
    (void)std::system("wl-copy --primary --clear >/dev/null 2>&1");
}

class ProgramScenario : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PELKORA_THROWAWAY_KEYRING"))
            GTEST_SKIP() << "needs the throwaway keyring";
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelkora-wl.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        std::filesystem::create_directories(home_ / "home");
        ASSERT_TRUE(keyring_.write_api_key("AIzaWaylandTestKeyNotReal00"));
    }

    void TearDown() override {
        program_.reset();
        if (home_.empty()) return;
        (void)keyring_.remove_api_key();
        std::filesystem::remove_all(home_);
    }

    // Starts the program, onboarded, with these settings besides; true once
    // it answers on its read-out socket (its hotkeys are registered by then)
    // and the settings window, which stands in for the tray icon that these
    // sessions lack, has fetched its model list.
    bool launch(const std::string& extra_settings = "") {
        const auto file = home_ / "config" / "lt.pelkora.Pelkora" / "settings.json";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "{\"onboarded\": true"
                            << (extra_settings.empty() ? "" : ", " + extra_settings) << "}";
        server.push(body_response(200, R"({"models": [{"name": "models/gemini-3.5-flash-lite",
            "supportedGenerationMethods": ["generateContent"]}]})"));
        program_ = std::make_unique<ProgramUnderTest>(
            PELKORA_APP_PATH, home_ / "config", home_ / "stderr",
            std::vector<std::string>{"HOME=" + (home_ / "home").string(),
                                     "PELKORA_API_BASE=" + server.base(),
                                     "PELKORA_TEST_READOUT=" + readout().string()});
        return eventually([&] { return !ask("none", "''").empty(); }) && eventually([&] {
                   for (const auto& r : server.requests())
                       if (r.method == "GET") return true;
                   return false;
               });
    }

    // The same program again with these arguments, as a desktop shortcut
    // runs it; its exit code.
    int run_command(const std::string& arguments) {
        const std::string env =
            "HOME=" + (home_ / "home").string() + " XDG_CONFIG_HOME=" + (home_ / "config").string();
        return std::system(("env " + env + " " + std::string(PELKORA_APP_PATH) + " " + arguments +
                            " >/dev/null 2>&1")
                               .c_str());
    }

    std::string diagnostics() { return program_ ? program_->stderr_text() : ""; }

    std::vector<RecordedRequest> generations() {
        std::vector<RecordedRequest> out;
        for (auto& r : server.requests())
            if (r.method == "POST") out.push_back(std::move(r));
        return out;
    }

    // What `script` gives in the page of window `label`; empty without an answer.
    std::string page_value(const std::string& label, const std::string& script) {
        const auto doc = nlohmann::json::parse(ask(label, script), nullptr, false);
        if (!doc.is_object() || !doc.contains("value") || !doc["value"].is_string()) return "";
        return doc["value"].get<std::string>();
    }
    bool page_shows(const std::string& label, const std::string& text) {
        return eventually([&] {
            return page_value(label, "document.body.textContent").find(text) != std::string::npos;
        });
    }

    GeminiStandIn server;

private:
    std::filesystem::path readout() const { return home_ / "readout.sock"; }

    std::string ask(const std::string& label, const std::string& script) {
        return ask_readout(readout().string(), label, script);
    }

    std::filesystem::path home_;
    SecretServiceStore keyring_;
    std::unique_ptr<ProgramUnderTest> program_;
};

}  // namespace pelkora::test
