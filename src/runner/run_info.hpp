#pragma once
// The record of a run that the result window shows, and the run events.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modes/catalogue.hpp"
#include "modes/prompt.hpp"
#include "runner/run_slot.hpp"
#include "values/encoded_image.hpp"
#include "values/mode_ref.hpp"
#include "values/stream_item.hpp"

namespace pelkora {

struct RunInfo {
    RunId run_id = 0;
    ModeRef mode = ModeId::santrauka;
    std::string name;
    std::optional<std::string> hotkey;  // as in the settings when the record was made
    std::string original;               // the selected text; "" for a capture failure
    OutputKind output = OutputKind::markdown;
    RunOptions options;
    bool review = false;   // its mode is placed to have its changes reviewed
    std::string server{};  // who answers, as the window names it; "" for a capture failure
    // An answer opened again from the history: whether its conversation can
    // go on. None for a run.
    std::optional<bool> kept{};
    // The picture a run on one sent, as sent; `original` is then "".
    std::shared_ptr<const EncodedImage> picture{};
    bool operator==(const RunInfo&) const = default;
};

// Keys in the record's own order: runId, mode, name, hotkey, original,
// output, options; then review, only when it is set, server when there is
// one, picture (a data: address of the image sent) when there is one, and
// for an answer opened from the history "kept": true and "continues".
nlohmann::ordered_json run_info_json(const RunInfo& info);

// One sent run event, as kept for a result window that starts listening late.
struct RunEvent {
    std::string name;
    nlohmann::ordered_json payload;
};

namespace run_event {
inline constexpr const char* start = "run:start";
inline constexpr const char* text = "run:text";
inline constexpr const char* sources = "run:sources";
inline constexpr const char* note = "run:note";
inline constexpr const char* done = "run:done";
inline constexpr const char* error = "run:error";
// A follow-up question asked on the shown answer: its run's events follow.
inline constexpr const char* follow = "run:follow";
}  // namespace run_event

// The payloads, each with its keys in ascending byte order.
nlohmann::ordered_json text_payload(const std::string& chunk, RunId id);
nlohmann::ordered_json sources_payload(RunId id, const std::vector<Source>& sources);
nlohmann::ordered_json note_payload(const std::string& message, RunId id);
nlohmann::ordered_json done_payload(long long ms, RunId id);
// `thread` is the id of the run whose answer the question is asked on.
nlohmann::ordered_json follow_payload(const std::string& question, RunId id, RunId thread);
nlohmann::ordered_json error_payload(const std::string& kind, const std::string& message, RunId id,
                                     const std::string& title);

}  // namespace pelkora
