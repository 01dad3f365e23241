#pragma once
// The window side of pasting an answer back: where the focus goes, and what
// the user sees when the paste cannot be done.

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"

namespace pelkora {

namespace paste_text_ui {
inline constexpr std::string_view inline_failed_note = "Įklijuoti nepavyko – rezultatas lange.";
inline constexpr std::string_view result_failed_note =
    "Įklijuoti nepavyko – nukopijuok rezultatą mygtuku „Kopijuoti“.";
// What the model answers for text it cannot work with; never pasted.
inline constexpr std::string_view incompatible_marker = "ERROR_TEXT_INCOMPATIBLE_WITH_REQUEST";
}  // namespace paste_text_ui

// The ending of an inline run whose answer is complete and not cut off: the
// answer goes over the selection in `target`, the window the run started
// in, or into the result window with a note while the run is still the
// newest. On the blocking pool. Whether the answer went over the selection.
bool paste_inline(App& app, RunId id, const ModeRef& mode, const std::string& text,
                  const RunOptions& options, const std::string& answer, long long ms,
                  std::optional<WindowHandle> target);

// The result window's paste button, into the window its run started in;
// true when pasted. On the blocking pool.
bool paste_result(App& app, const std::string& text);

}  // namespace pelkora
