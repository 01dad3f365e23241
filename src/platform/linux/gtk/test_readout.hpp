#pragma once
// What the pages show, for end-to-end tests of the real program. Test builds
// listen on a unix socket named by the environment; a client sends one line
// {"window": label, "script": "..."} and gets one line back:
// {"value": text, "window_id": X window} or {"error": text}. A script's
// string value comes back as it is, any other value as its JSON. Release
// builds link a version that does nothing.

#include <memory>

namespace pelkora {

class GtkWindowShell;

class TestReadout {
public:
    // Runs on the shell's thread, which must outlive it.
    explicit TestReadout(GtkWindowShell& shell);
    ~TestReadout();
    TestReadout(const TestReadout&) = delete;
    TestReadout& operator=(const TestReadout&) = delete;

private:
    struct Listener;
    std::unique_ptr<Listener> listener_;
};

}  // namespace pelkora
