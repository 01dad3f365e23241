/*
 * Gives each test an application built on fakes and a settings folder that is removed before and
 * after it. A test first arranges the fakes and, if needed, the settings file, then runs start-up,
 * then sends commands and inspects the fakes.
 */
#pragma once
// The application on fake platform capabilities, its settings in a folder of
// the test's own, and the views' commands called the way the bridge calls them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "fakes/fake_platform.hpp"

namespace pelkora::test {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        dir = std::filesystem::temp_directory_path() /
              ("pelkora-" + std::string(info->test_suite_name()) + "-" +
               std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(dir);
    }
    void TearDown() override {
        fakes.stop();
        std::filesystem::remove_all(dir);
    }

    // Settles the fakes even when start-up failed, and returns start-up's own result.
    Result<void> setup() {
        const SetupInputs in = setup_inputs(dir, transport, "http://gemini.test", diagnostics);
        auto r = setup_app(app, in);
        fakes.settle();
        return r;
    }

    // Creates the folder if needed and replaces earlier text; the temporary stream closes before
    // this returns.
    void write_file(const std::string& text) {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "settings.json") << text;
    }

    Settled call(const std::string& name, nlohmann::json args = nlohmann::json::object(),
                 const std::string& window = "settings") {
        auto out = std::make_shared<SettledBox>();
        handle_command(app, CommandCall{window, name, std::move(args)},
                       std::make_unique<CapturingReply>(out));
        // Async commands settle from the pool.
        return out->wait(std::chrono::seconds(5));
    }

    std::filesystem::path dir;
    std::ostringstream diagnostics;
    NoTransport transport;
    FakePlatform fakes;
    // Declared after the fakes because it is built from them, and so destroyed before them.
    App app{fakes.platform()};
};

}  // namespace pelkora::test
