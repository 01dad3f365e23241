#pragma once
// The desktop's text size: how much larger than normal the user wants text
// drawn. Called on the event-loop thread.

#include <functional>
#include <optional>

namespace pelkora {

class TextScale {
public:
    virtual ~TextScale() = default;
    // As a factor (1.5 for 150 %), unclamped; nothing where the desktop
    // says nothing readable.
    virtual std::optional<double> factor() = 0;
    // `changed` runs on the event-loop thread each time the desktop says the
    // size may have changed; factor() then gives the new one. One watcher.
    virtual void watch(std::function<void()> changed) = 0;
};

}  // namespace pelkora
