#include "app/picture_runs.hpp"

#include <memory>
#include <utility>

#include "app/runs.hpp"
#include "app/windows.hpp"
#include "image/prepare.hpp"

namespace pelkora {

namespace {

// Scaling and encoding a screen's worth of pixels takes tens of
// milliseconds: on the task pool, never the loop.
template <class Then>
void prepare_then(App& app, const ModeRef& mode, Picture picture, Then then) {
    app.platform.tasks.run([&app, mode, picture = std::move(picture), then = std::move(then)] {
        auto prepared = prepare_picture(picture);
        if (!prepared) {
            report_capture_failure(app, mode, run_text::picture_failed_title,
                                   prepared.error().message);
            return;
        }
        then(std::make_shared<const EncodedImage>(std::move(*prepared)));
    });
}

}  // namespace

void run_picture(App& app, const ModeRef& mode, Picture picture) {
    prepare_then(app, mode, std::move(picture), [&app, mode](auto image) {
        // Nothing is selected that an answer could replace: it shows in the window.
        start_run(app, mode, std::string(), RunOptions{}, false, app.state->foreign_window.get(),
                  std::move(image));
    });
}

void open_menu_for_picture(App& app, Picture picture) {
    prepare_then(app, ModeId::santrauka, std::move(picture), [&app](auto image) {
        app.state->set_menu_picture({std::move(image), false});
        app.platform.loop.post([&app] {
            app.state->menu_for_ask = false;
            open_menu(app.platform.shell);
        });
    });
}

}  // namespace pelkora
