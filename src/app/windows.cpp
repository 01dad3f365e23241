#include "app/windows.hpp"

#include <nlohmann/json.hpp>

#include "app/placement.hpp"

namespace pelkora {

void show_window(WindowShell& shell, std::string_view label, int width, int height) {
    if (shell.exists(label)) {
        (void)shell.show(label);
        (void)shell.force_foreground(label);
        return;
    }
    if (shell.create(WindowSpec{std::string(label), width, height, false}))
        (void)shell.force_foreground(label);
}

bool popup_window(WindowShell& shell, std::string_view label, int width, int height) {
    if (shell.exists(label)) return true;
    return shell.create(WindowSpec{std::string(label), width, height, true}).ok();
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
    if (!visible || !*visible) place_near_pointer(shell, window::result);
    show_popup(shell, window::result);
}

void open_menu(WindowShell& shell, bool ask) {
    if (!popup_window(shell, window::menu, 360, 420)) return;
    place_near_pointer(shell, window::menu);
    // For a typed instruction the page puts the focus in its field.
    nlohmann::ordered_json payload = nullptr;
    if (ask) payload = nlohmann::ordered_json{{"ask", true}};
    shell.emit(window::menu, "menu:open", payload);
    show_popup(shell, window::menu);
}

void hide_window(WindowShell& shell, std::string_view label) {
    if (shell.exists(label)) (void)shell.hide(label);
}

void fit_height(WindowShell& shell, std::string_view label, double height) {
    if (!shell.exists(label)) return;
    FitInput input;
    input.scale = shell.scale_factor(label);
    if (const auto monitor = shell.monitor_of(label))
        input.work_area_height = monitor->work_area.height;
    if (const auto inner = shell.inner_size(label)) input.inner_width = inner->width;
    // A resize that fails still leaves the window to be kept on its work area.
    if (const auto size = fit_height_size(height, input))
        (void)shell.set_inner_size(label, size->width, size->height);

    const auto position = shell.outer_position(label);
    const auto outer = shell.outer_size(label);
    const auto monitor = shell.monitor_of(label);
    if (!position || !outer || !monitor) return;
    if (const auto y = fit_height_y(position->y, outer->height, monitor->work_area))
        (void)shell.move(label, Point{position->x, *y});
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
