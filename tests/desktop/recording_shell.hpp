/*
 * Wraps a GtkWindowShell so that tests can drive real windows and still see what the result window
 * was told. Calls go straight through to the wrapped shell and its answers come back unchanged.
 * Only emit() does more: it first appends events for the window labelled "result" to a public
 * list, then passes them on like the others. Tests read that list directly.
 */
#pragma once
// The real window shell, with every event sent to the result window written
// down on its way.

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/gtk/gtk_window_shell.hpp"

namespace pelkora::test {

class RecordingShell final : public WindowShell {
public:
    // Only a reference is kept, so the wrapped shell must outlive this object.
    explicit RecordingShell(GtkWindowShell& inner) : inner_(inner) {}
    void set_command_handler(CommandHandler h) override {
        // The handler ends up in the wrapped shell, so commands reach it without passing through
        // here and are not recorded.
        inner_.set_command_handler(std::move(h));
    }
    bool exists(std::string_view l) override { return inner_.exists(l); }
    Result<void> create(const WindowSpec& s) override { return inner_.create(s); }
    void destroy(std::string_view l) override { inner_.destroy(l); }
    Result<void> show(std::string_view l) override { return inner_.show(l); }
    Result<void> hide(std::string_view l) override { return inner_.hide(l); }
    Result<bool> is_visible(std::string_view l) override { return inner_.is_visible(l); }
    Result<bool> has_focus(std::string_view l) override { return inner_.has_focus(l); }
    Result<void> set_always_on_top(std::string_view l, bool on) override {
        return inner_.set_always_on_top(l, on);
    }
    Result<void> force_foreground(std::string_view l) override {
        return inner_.force_foreground(l);
    }
    std::optional<double> scale_factor(std::string_view l) override {
        return inner_.scale_factor(l);
    }
    std::optional<Point> outer_position(std::string_view l) override {
        return inner_.outer_position(l);
    }
    std::optional<Size> outer_size(std::string_view l) override { return inner_.outer_size(l); }
    std::optional<Size> inner_size(std::string_view l) override { return inner_.inner_size(l); }
    Result<void> set_inner_size(std::string_view l, double w, double h) override {
        return inner_.set_inner_size(l, w, h);
    }
    Result<void> move(std::string_view l, Point p) override { return inner_.move(l, p); }
    std::vector<Monitor> monitors() override { return inner_.monitors(); }
    std::optional<Monitor> monitor_of(std::string_view l) override { return inner_.monitor_of(l); }
    std::optional<PointerPosition> pointer_position() override { return inner_.pointer_position(); }
    void wake_views() override { inner_.wake_views(); }
    void emit(std::string_view label, std::string_view event,
              const nlohmann::ordered_json& payload) override {
        // Recorded before forwarding, so an event is in the list even while the real shell is
        // still handling it. Converting from ordered_json to json drops the order of the keys, so
        // comparisons with an expected payload do not depend on it.
        if (label == "result") events.push_back({std::string(event), nlohmann::json(payload)});
        inner_.emit(label, event, payload);
    }
    // Event name and payload, in the order of sending. Nothing here empties the list.
    std::vector<std::pair<std::string, nlohmann::json>> events;

private:
    GtkWindowShell& inner_;
};

}  // namespace pelkora::test
