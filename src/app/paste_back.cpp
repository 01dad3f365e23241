#include "app/paste_back.hpp"

#include <chrono>

#include "app/runs.hpp"
#include "app/windows.hpp"
#include "capture/paste.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

using namespace std::chrono_literals;
// Time for the window manager to hand the focus over before we look.
constexpr auto kFocusSettle = 150ms;

// Gives the focus back to `target` and pastes there. False when the focus
// did not arrive (then no key is sent) or the paste did not go.
bool paste_into(App& app, WindowHandle target, std::string_view text) {
    Platform& p = app.platform;
    restore_focus(p.keyboard, p.focus, target);
    p.clock.sleep_for(kFocusSettle);
    const auto now = p.focus.foreground();
    if (!now || now->window != target) return false;
    return paste_text(capture_io(app), p.focus, text) == PasteOutcome::pasted;
}

}  // namespace

bool paste_inline(App& app, RunId id, const ModeRef& mode, const std::string& text,
                  const RunOptions& options, const std::string& answer, long long ms,
                  std::optional<WindowHandle> target) {
    const std::string_view trimmed = trim_unicode_space(answer);
    const bool withheld = trimmed.empty() || trimmed.find(paste_text_ui::incompatible_marker) !=
                                                 std::string_view::npos;
    if (target && !withheld && paste_into(app, *target, trimmed)) return true;

    // The paste can wait for seconds; a run begun meanwhile owns the window.
    if (app.state->run_slot.newest() != id) return false;
    if (!publish_run_start(app, id, mode, text, options, target)) return false;
    post_show_result_window(app);
    emit_run_event(app, run_event::text, text_payload(answer, id));
    if (!withheld)
        emit_run_event(app, run_event::note,
                       note_payload(std::string(paste_text_ui::inline_failed_note), id));
    emit_run_event(app, run_event::done, done_payload(ms, id));
    return false;
}

bool paste_result(App& app, const std::string& text) {
    post_hide_window(app, window::result);
    const CurrentRun shown = app.state->current_run.get();
    // Pasted as the view sent it: it is already the clean answer.
    if (shown.target && paste_into(app, *shown.target, text)) return true;

    post_show_result_window(app);
    const auto id = shown.info ? std::optional<RunId>(shown.info->run_id) : std::nullopt;
    if (id)
        emit_run_event(app, run_event::note,
                       note_payload(std::string(paste_text_ui::result_failed_note), *id));
    return false;
}

}  // namespace pelkora
