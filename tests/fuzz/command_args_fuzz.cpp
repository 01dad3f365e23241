// Any call a page can make, {"cmd":name,"args":{...}}, through the real
// command table against an application on fake platform pieces: every
// command reads whatever object it is given without crashing or throwing,
// and settles its call exactly once, a refusal always with a text.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "fakes/fake_platform.hpp"
#include "util/text.hpp"
#include "values/view_message.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void check(bool ok) {
    if (!ok) std::abort();
}

struct Outcome {
    std::atomic<int> settled{0};
    std::atomic<bool> rejected{false};
    std::string text;  // set before `settled` is raised
};

class CountingReply final : public pelkora::CommandReply {
public:
    explicit CountingReply(std::shared_ptr<Outcome> out) : out_(std::move(out)) {}
    void resolve(const nlohmann::ordered_json& value) override {
        out_->text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        out_->settled.fetch_add(1);
    }
    void reject(const std::string& text) override {
        out_->text = text;
        out_->rejected = true;
        out_->settled.fetch_add(1);
    }

private:
    std::shared_ptr<Outcome> out_;
};

const fs::path& settings_dir() {
    static const fs::path dir =
        fs::temp_directory_path() / ("pelkora-command-args-fuzz-" + std::to_string(::getpid()));
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelkora;
    auto message = parse_view_message(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!message) return 0;

    // A fresh program for every call: what one call saved must not change
    // how the next one is read.
    fs::remove_all(settings_dir());
    test::FakePlatform fakes;
    test::NoTransport transport;
    std::ostringstream diagnostics;
    App app{fakes.platform()};
    check(setup_app(
              app, test::setup_inputs(settings_dir(), transport, "http://gemini.test", diagnostics))
              .ok());
    fakes.credentials.key = "AIzaFuzzKey";

    auto out = std::make_shared<Outcome>();
    handle_command(app, CommandCall{"result", message->name, std::move(message->args)},
                   std::make_unique<CountingReply>(out));
    // Async commands settle from the pools; work they post runs here.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (out->settled == 0 && std::chrono::steady_clock::now() < deadline) {
        fakes.loop.drain();
        std::this_thread::sleep_for(50us);
    }
    fakes.stop();
    fakes.loop.drain();

    check(out->settled == 1);
    if (out->rejected) check(!out->text.empty() && is_valid_utf8(out->text));
    return 0;
}
