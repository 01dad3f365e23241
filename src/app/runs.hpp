#pragma once
// Runs: one request of one mode on one text, from its start to its last
// event. Every function may be called from any thread; window operations and
// events are posted to the event loop.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "capture/capture.hpp"
#include "util/result.hpp"
#include "values/mode_ref.hpp"

namespace pelkora {

namespace run_text {
inline constexpr std::string_view nothing_selected_title = "Nepažymėtas tekstas";
inline constexpr std::string_view nothing_selected_message =
    "Pažymėk tekstą pele ir paspausk klavišą dar kartą.";
inline constexpr std::string_view keys_held_title = "Atleisk klavišus";
inline constexpr std::string_view keys_held_message =
    "Pelkora paima tekstą tik atleidus Ctrl ir Shift. Paspausk klavišą ir iškart atleisk.";
inline constexpr std::string_view clipboard_not_kept_title = "Iškarpinė nepaliesta";
inline constexpr std::string_view clipboard_not_kept_message =
    "Pelkora negalėjo išsaugoti to, kas yra iškarpinėje (ją laikanti programa neatsako arba "
    "turinys per "
    "didelis), todėl nieko nekopijavo ir iškarpinės nelietė. Palauk akimirką ir paspausk klavišą "
    "dar kartą, "
    "o jei nepadės – pirma pats nukopijuok pažymėtą tekstą (Ctrl+C).";
inline constexpr std::string_view search_note =
    "Patikrinta be paieškos internete (nemokamas raktas paieškos neleidžia) – gali būti netikslu.";
inline constexpr std::string_view no_search_note =
    "Patikrinta be paieškos internete (ji veikia tik su Gemini) – gali būti netikslu.";
inline constexpr std::string_view interrupted_note =
    "Ryšys su serveriu nutrūko anksčiau, nei atsakymas baigėsi – jis gali būti nepilnas.";
inline constexpr std::string_view follow_up_blank = "Parašyk klausimą.";
inline constexpr std::string_view follow_up_gone =
    "Šio atsakymo tęsti nebegalima – jį jau pakeitė kitas.";
inline constexpr std::string_view follow_up_busy = "Palauk, kol baigsis ankstesnis atsakymas.";
// What a run on a picture keeps as its selected text in the history: the
// picture itself is never written to disk.
inline constexpr std::string_view picture_marker = "[paveikslėlis]";
inline constexpr std::string_view picture_failed_title = "Paveikslėlis netinka";
inline constexpr std::string_view truncated_note =
    "Atsakymas per ilgas ir buvo nukirptas – pažymėk trumpesnę ištrauką.";
}  // namespace run_text

// The new-run step: the run in progress is cancelled and the counter advances.
BegunRun begin_run(AppState& state);
// Cancels the newest run when `id` is its number.
void cancel_run(AppState& state, RunId id);

// Makes a new record current, empties the event buffer and sends "run:start".
// False, and nothing done, when a newer run has set or cleared the record.
// `target` is where the record's answer is pasted back.
// `kept`: an answer opened from the history, and whether it can go on.
// `picture` is what a run on a picture sent (its text is then "").
bool publish_run_start(App& app, RunId id, const ModeRef& mode, const std::string& text,
                       const RunOptions& options, std::optional<WindowHandle> target,
                       std::optional<bool> kept = std::nullopt,
                       std::shared_ptr<const EncodedImage> picture = nullptr);
// The request a window run of `mode` on `text` sends first, with the
// settings as they are now; none when the mode is gone. A kept answer's
// conversation goes on from it as the run's own would have.
std::optional<GenerateRequest> window_request(const Settings& settings, const ModeRef& mode,
                                              const std::string& text, const RunOptions& options);
// Sends the event to the result window and, when its runId is the current
// record's, keeps it for result_ready; both on the event loop, so that a
// result_ready never returns an event whose live copy is still to come.
void emit_run_event(App& app, const char* name, nlohmann::ordered_json payload);

// `target` is the window the run's answer is pasted into, fixed now: a later
// press elsewhere does not move it. With a picture the run reads it in place
// of the text, which is then "".
void start_run(App& app, const ModeRef& mode, std::string text, RunOptions options,
               bool inline_place, std::optional<WindowHandle> target,
               std::shared_ptr<const EncodedImage> picture = nullptr);
// `options` name the run the failure is shown for (a typed instruction's).
void report_capture_failure(App& app, const ModeRef& mode, std::string_view title,
                            std::string_view message, const RunOptions& options = {});

// What a hotkey press does with its capture: a run, a reported failure, or
// nothing at all while another capture or paste is under way. `target` is
// the window the press was made in.
void run_captured(App& app, const ModeRef& mode, CaptureResult captured,
                  std::optional<WindowHandle> target);

// The command entries. `menu_pick` and `rerun` run on the task pool.
void menu_pick(App& app, const ModeRef& mode);
// A follow-up question on the shown answer, whose run is `thread`: its own
// run, answered below that answer. Refused, with the text to show, when that
// answer is no longer shown or not yet whole, a follow-up still runs, or the
// conversation is at its bound.
Result<void> follow_up(App& app, RunId thread, const std::string& question);
// A typed instruction on the menu's selection: in the window, or pasted in place.
void menu_ask(App& app, std::string_view instruction, bool paste);
void rerun(App& app, std::optional<ModeRef> mode, RunOptions options);
// {"start": record, "events": [[name, payload], ...]}, or none before any run.
std::optional<nlohmann::ordered_json> result_ready(AppState& state);

// Window operations asked for from any thread, carried out on the event loop.
void post_show_result_window(App& app);
void post_hide_window(App& app, std::string_view label);

// The devices and the lock that captures and pastes share.
CaptureIo capture_io(App& app);

}  // namespace pelkora
