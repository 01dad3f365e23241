/*
 * Creates, places, shows and resizes the program's windows through the shell, which knows each by
 * its label. Popups are made hidden, moved to the pointer and only then shown, while the other
 * windows appear as they are created. Sizes start from a base at 100 % text and are worked out
 * from the shell's text scale and the monitor's work area, so the scale has to be set before
 * anything is measured. A resize is followed by a move back onto the work area where needed.
 */
#include "app/windows.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/placement.hpp"

namespace pelkora {

namespace {

struct BaseSize {
    std::string_view label;
    Size size;  // logical pixels at 100 % text
};

// The same numbers are passed by the functions below that open these windows, 680 by 660 for the
// settings for instance. Change both together, or a window opens at one size and is refitted from
// another.
constexpr BaseSize kBaseSizes[] = {
    {window::result, {470, 260}},     {window::menu, {360, 420}},    {window::settings, {680, 660}},
    {window::onboarding, {520, 640}}, {window::history, {600, 640}},
};

std::optional<Size> base_size(std::string_view label) {
    for (const auto& base : kBaseSizes)
        if (base.label == label) return base.size;
    return std::nullopt;
}

// The monitor a new window opens on: the pointer's, else the first.
std::optional<Monitor> opening_monitor(WindowShell& shell) {
    const auto monitors = shell.monitors();
    // None only when the shell reports no monitors; an unknown pointer, or one outside all bounds,
    // gets the first.
    if (monitors.empty()) return std::nullopt;
    if (const auto pointer = shell.pointer_position()) {
        for (const auto& m : monitors) {
            const Rect& b = m.bounds;
            // Right and bottom edges are exclusive, so neighbours do not both claim their border:
            // with x 0 and width 1920, 1919 is inside and 1920 belongs to the next monitor.
            if (b.x <= pointer->x && pointer->x < static_cast<double>(b.x) + b.width &&
                b.y <= pointer->y && pointer->y < static_cast<double>(b.y) + b.height)
                return m;
        }
    }
    return monitors.front();
}

struct Fit {
    FitInput input;
    TextGrowth growth;
};

Fit work_area_input(WindowShell& shell, const std::optional<Monitor>& monitor,
                    std::optional<double> scale) {
    Fit fit;
    fit.input.scale = scale;
    fit.growth.text = shell.text_scale();
    // Without a monitor the work area fields keep their defaults. The widths are not set here:
    // fit_height adds them for a window that exists.
    if (monitor) {
        fit.input.work_area_height = monitor->work_area.height;
        fit.growth.work_area_width = monitor->work_area.width;
    }
    return fit;
}

// The size a new window is made at: grown with the text, on its work area.
Size opening_size(WindowShell& shell, int width, int height) {
    // The scale stays unset, as there is no window yet to ask for one.
    const Fit fit = work_area_input(shell, opening_monitor(shell), {});
    const auto size = scaled_window_size(Size{width, height}, fit.input, fit.growth);
    return Size{std::max(1, truncate_coordinate(size.width)),
                std::max(1, truncate_coordinate(size.height))};
}

// After a resize: the window kept on its work area.
void keep_on_work_area(WindowShell& shell, std::string_view label) {
    const auto position = shell.outer_position(label);
    const auto outer = shell.outer_size(label);
    const auto monitor = shell.monitor_of(label);
    if (!position || !outer || !monitor) return;
    // The height is settled first; the sideways check below then has to respect this move.
    if (const auto y = fit_height_y(position->y, outer->height, monitor->work_area))
        (void)shell.move(label, Point{position->x, *y});
    const Rect& a = monitor->work_area;
    const std::int64_t right = std::int64_t{a.x} + a.width;
    // On an area from 0 to 1920, a window 470 wide at x 1700 would end at 2170, so it moves to
    // 1450. The sums are 64-bit so that large coordinates cannot overflow an int.
    if (std::int64_t{position->x} + outer->width > right) {
        // Read again because the move above may have changed y; the old position would undo it.
        const auto now = shell.outer_position(label).value_or(*position);
        // The left edge wins when the window is wider than the area: 1200 on an area from 0 to
        // 1000 gives -200, raised to 0.
        const auto x = std::max<std::int64_t>(right - outer->width, a.x);
        (void)shell.move(label, Point{static_cast<int>(x), now.y});
    }
}

}  // namespace

void show_window(WindowShell& shell, std::string_view label, int width, int height) {
    // A window that exists keeps its size and place; width and height count only for a new one.
    if (shell.exists(label)) {
        (void)shell.show(label);
        (void)shell.force_foreground(label);
        return;
    }
    const Size size = opening_size(shell, width, height);
    if (shell.create(WindowSpec{std::string(label), size.width, size.height, false}))
        (void)shell.force_foreground(label);
}

bool popup_window(WindowShell& shell, std::string_view label, int width, int height) {
    if (shell.exists(label)) return true;
    const Size size = opening_size(shell, width, height);
    return shell.create(WindowSpec{std::string(label), size.width, size.height, true}).ok();
}

void place_near_pointer(WindowShell& shell, std::string_view label) {
    const auto pointer = shell.pointer_position();
    const Size size = shell.outer_size(label).value_or(Size{});
    const auto monitors = shell.monitors();
    (void)shell.move(label, pointer ? place_near_pointer(pointer->x, pointer->y, size, monitors)
                                    : place_without_pointer(size, monitors));
}

void show_popup(WindowShell& shell, std::string_view label) {
    (void)shell.show(label);
    (void)shell.set_always_on_top(label, true);
    (void)shell.force_foreground(label);
}

void show_result_window(WindowShell& shell) {
    if (!popup_window(shell, window::result, 470, 260)) return;
    // A result window already showing stays put, so runs reuse the spot.
    const auto visible = shell.is_visible(window::result);
    // A visibility that cannot be read counts as hidden, so the window is placed again.
    if (!visible || !*visible) place_near_pointer(shell, window::result);
    show_popup(shell, window::result);
}

void open_menu(WindowShell& shell, bool ask) {
    if (!popup_window(shell, window::menu, 360, 420)) return;
    place_near_pointer(shell, window::menu);
    // For a typed instruction the page puts the focus in its field.
    nlohmann::ordered_json payload = nullptr;
    if (ask) payload = nlohmann::ordered_json{{"ask", true}};
    // Sent at each opening, since the window is reused: without it the page could not tell a plain
    // opening, whose payload is null, from one for a typed instruction. It goes out before the
    // window is shown.
    shell.emit(window::menu, "menu:open", payload);
    show_popup(shell, window::menu);
}

void hide_window(WindowShell& shell, std::string_view label) {
    if (shell.exists(label)) (void)shell.hide(label);
}

void fit_height(WindowShell& shell, std::string_view label, double height) {
    if (!shell.exists(label)) return;
    Fit fit = work_area_input(shell, shell.monitor_of(label), shell.scale_factor(label));
    // What cannot be read, or a label without a base size, leaves its field at the default and the
    // fit still goes on.
    if (const auto inner = shell.inner_size(label)) fit.input.inner_width = inner->width;
    if (const auto base = base_size(label)) fit.growth.base_width = base->width;
    // A resize that fails still leaves the window to be kept on its work area.
    if (const auto size = fit_height_size(height, fit.input, fit.growth))
        (void)shell.set_inner_size(label, size->width, size->height);
    keep_on_work_area(shell, label);
}

void follow_text_scale(WindowShell& shell, double factor, const ViewHeights& heights) {
    // Must come first: the fits below read the scale back from the shell and would otherwise use
    // the old one.
    shell.set_text_scale(factor);
    for (const auto& base : kBaseSizes) {
        if (!shell.exists(base.label)) continue;
        if (const auto it = heights.find(base.label); it != heights.end()) {
            fit_height(shell, base.label, it->second);
            continue;
        }
        // No height was ever asked for this window, so it goes back to its base size grown for the
        // text, replacing a size the user gave it.
        const Fit fit =
            work_area_input(shell, shell.monitor_of(base.label), shell.scale_factor(base.label));
        const auto size = scaled_window_size(base.size, fit.input, fit.growth);
        (void)shell.set_inner_size(base.label, size.width, size.height);
        keep_on_work_area(shell, base.label);
    }
}

void show_settings(WindowShell& shell) {
    show_window(shell, window::settings, 680, 660);
}
void show_onboarding(WindowShell& shell) {
    show_window(shell, window::onboarding, 520, 640);
}
void show_history(WindowShell& shell) {
    show_window(shell, window::history, 600, 640);
}

}  // namespace pelkora
