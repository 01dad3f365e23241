#include "app/text_size.hpp"

#include "app/placement.hpp"
#include "app/windows.hpp"

namespace pelkora {

namespace {

double apply_text_size(App& app) {
    const double factor = text_factor(app.platform.text_scale.factor());
    const ViewHeights none;
    follow_text_scale(app.platform.shell, factor, app.state ? app.state->view_heights : none);
    return factor;
}

}  // namespace

void follow_text_size(App& app) {
    // Desktops also say "changed" for settings that are not the text size
    // (Windows for any of them): windows the user resized keep their size
    // until the size itself changes.
    app.platform.text_scale.watch([&app, last = apply_text_size(app)]() mutable {
        if (text_factor(app.platform.text_scale.factor()) != last) last = apply_text_size(app);
    });
}

}  // namespace pelkora
