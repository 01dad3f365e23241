#include "app/kept_runs.hpp"

#include <nlohmann/json.hpp>

#include "app/runs.hpp"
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

void show_kept_run(App& app, const HistoryEntry& e) {
    using json = nlohmann::json;
    const ModeRef mode = parse_mode_ref(e.mode).value_or(ModeRef(ModeId::santrauka));
    const json shown = json::parse(e.shown, nullptr, false);
    const auto member = [&](const char* key) -> const json* {
        if (!shown.is_object()) return nullptr;
        const auto it = shown.find(key);
        return it == shown.end() ? nullptr : &*it;
    };
    RunOptions options;
    if (const json* o = member("options"))
        if (auto read = read_run_options(*o)) options = std::move(*read);

    BegunRun run = begin_run(*app.state);
    run.signal.reset();  // nothing runs: the answer is all there
    if (!publish_run_start(app, run.id, mode, e.selection, options, std::nullopt)) return;
    post_show_result_window(app);
    if (!e.answer.empty()) emit_run_event(app, run_event::text, text_payload(e.answer, run.id));
    if (const json* list = member("sources"); list && list->is_array()) {
        std::vector<Source> sources;
        for (const json& s : *list)
            if (s.is_object() && s.value("title", json()).is_string() &&
                s.value("uri", json()).is_string())
                sources.push_back({s["title"].get<std::string>(), s["uri"].get<std::string>()});
        if (!sources.empty())
            emit_run_event(app, run_event::sources, sources_payload(run.id, sources));
    }
    if (const json* notes = member("notes"); notes && notes->is_array())
        for (const json& n : *notes)
            if (n.is_string())
                emit_run_event(app, run_event::note, note_payload(n.get<std::string>(), run.id));
    if (const json* error = member("error"); error && error->is_object()) {
        const auto text = [&](const char* key) {
            const auto it = error->find(key);
            return it != error->end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        emit_run_event(app, run_event::error,
                       error_payload(text("kind"), text("message"), run.id, text("title")));
        return;
    }
    emit_run_event(app, run_event::done, done_payload(0, run.id));
}

void keep_run(AppState& state, const FinishedRun& run) {
    if (!state.history) return;
    if (run.ending == history_ending::cancelled && trim_unicode_space(run.answer).empty()) return;
    state.history->keep(history_entry(run));
}

}  // namespace pelkora
