#include "app/kept_runs.hpp"

#include <nlohmann/json.hpp>

#include "history/history.hpp"
#include "modes/run_options_json.hpp"
#include "util/text.hpp"

namespace pelkora {

HistoryEntry history_entry(const FinishedRun& run) {
    using ojson = nlohmann::ordered_json;
    HistoryEntry e;
    e.at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(run.started.time_since_epoch())
                  .count();
    e.mode = run.mode.text();
    e.mode_name = run.mode_name;
    e.provider = run.provider;
    e.model = run.model;
    e.selection = run.selection;
    e.answer = run.answer;
    e.ending = run.ending;
    e.pasted = run.pasted;
    ojson shown = ojson::object();
    shown["output"] = output_kind_text(run.output);
    shown["options"] = run_options_to_json(run.options);
    ojson sources = ojson::array();
    for (const Source& s : run.sources) sources.push_back({{"title", s.title}, {"uri", s.uri}});
    shown["sources"] = std::move(sources);
    shown["notes"] = run.notes;
    if (run.error)
        shown["error"] = {{"kind", run.error->kind},
                          {"title", run.error->title},
                          {"message", run.error->message}};
    // A server's bytes that are not UTF-8 are kept readable, not refused.
    e.shown = shown.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return e;
}

void keep_run(AppState& state, const FinishedRun& run) {
    if (!state.history) return;
    if (run.ending == history_ending::cancelled && trim_unicode_space(run.answer).empty()) return;
    state.history->keep(history_entry(run));
}

}  // namespace pelkora
