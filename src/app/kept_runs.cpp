/*
 * Turns finished runs into history records and plays a record back into the result window.
 * keep_run and keep_turn pass the fields on to the history, with what only the window needs packed
 * into a JSON text, `shown`. show_kept_run goes the other way: it reads that text leniently,
 * publishes a run under a newly reserved id, puts the conversation into current_run, and only then
 * emits the events. That order matters, since the conversation can be installed only while the
 * published run is still the current one.
 */
#include "app/kept_runs.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/runs.hpp"
#include "history/history.hpp"
#include "modes/run_options_json.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// A server's bytes that are not UTF-8 are kept readable, not refused.
std::string dump(const ojson& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The notes and the error, as the window showed them.
void add_ending(ojson& shown, const FinishedRun& run) {
    // The notes are written even when empty, the error only when there is one: its presence is
    // what makes emit_ending close with an error instead of done.
    shown["notes"] = run.notes;
    if (run.error)
        shown["error"] = {{"kind", run.error->kind},
                          {"title", run.error->title},
                          {"message", run.error->message}};
}

std::int64_t ms_since_epoch(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Null both for a missing key and for a value that is no object, so callers need no check of their
// own. The pointer leads into `object` and lives no longer than it.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::vector<std::string> notes_of(const json& shown) {
    std::vector<std::string> out;
    if (const json* notes = member(shown, "notes"); notes && notes->is_array())
        for (const json& n : *notes)
            if (n.is_string()) out.push_back(n.get<std::string>());
    return out;
}

// A part's notes, then its error or its end, as the run sent them.
void emit_ending(App& app, RunId id, const json& shown) {
    for (const std::string& note : notes_of(shown))
        emit_run_event(app, run_event::note, note_payload(note, id));
    if (const json* error = member(shown, "error"); error && error->is_object()) {
        // A missing or non-string field becomes empty text, so a damaged record still ends in an
        // error event instead of throwing.
        const auto text = [&](const char* key) {
            const auto it = error->find(key);
            return it != error->end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        emit_run_event(app, run_event::error,
                       error_payload(text("kind"), text("message"), id, text("title")));
        return;
    }
    emit_run_event(app, run_event::done, done_payload(0, id));
}

// An answer cut off part way counts as answered; a cancelled run or an error kind does not.
bool answered(const std::string& ending) {
    return ending == history_ending::done || ending == history_ending::cut_off;
}

}  // namespace

HistoryEntry history_entry(const FinishedRun& run) {
    HistoryEntry e;
    e.at_ms = ms_since_epoch(run.started);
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
    // Written only when true; show_kept_run takes a missing member as no picture.
    if (run.picture) shown["picture"] = true;
    add_ending(shown, run);
    e.shown = dump(shown);
    return e;
}

// A turn's `shown` holds just the notes and the error: mode, options and sources are replayed from
// the entry it belongs to.
HistoryTurn history_turn(const FinishedRun& run, const std::string& question) {
    HistoryTurn t;
    t.at_ms = ms_since_epoch(run.started);
    t.question = question;
    t.answer = run.answer;
    t.ending = run.ending;
    ojson shown = ojson::object();
    add_ending(shown, run);
    t.shown = dump(shown);
    return t;
}

void show_kept_run(App& app, const HistoryEntry& e) {
    AppState& state = *app.state;
    // A mode text that cannot be parsed falls back to a built-in mode, so the entry can still be
    // opened.
    const ModeRef mode = parse_mode_ref(e.mode).value_or(ModeRef(ModeId::santrauka));
    // With exceptions off, broken JSON gives a discarded value, which is not an object. Every
    // member() lookup then returns null: the options stay at their defaults, there are no sources
    // or notes, and the run ends with done.
    const json shown = json::parse(e.shown, nullptr, false);
    RunOptions options;
    if (const json* o = member(shown, "options"))
        if (auto read = read_run_options(*o)) options = std::move(*read);

    // A window run that answered goes on as it would have; one pasted in
    // place, failed or cancelled does not, as it had no conversation, nor
    // one on a picture, which was never kept.
    const json* picture = member(shown, "picture");
    const bool on_picture = picture && picture->is_boolean() && picture->get<bool>();
    std::optional<GenerateRequest> first;
    if (!e.pasted && !on_picture && answered(e.ending) && !trim_unicode_space(e.answer).empty())
        first = window_request(state.settings(), mode, e.selection, options);
    // A search the key refused is not asked for again.
    const std::vector<std::string> notes = notes_of(shown);
    if (first && std::ranges::find(notes, run_text::search_note) != notes.end())
        first->use_search = false;

    // Nothing runs: the answer is all there, and a run under way goes on.
    const RunId id = state.run_slot.reserve();
    // The run has to be published before the conversation is stored, as the check below compares
    // the published run's id with this one.
    if (!publish_run_start(app, id, mode, e.selection, options, std::nullopt, first.has_value()))
        return;
    Conversation conversation;
    conversation.closed = !first;
    if (first) conversation.first = std::move(*first);
    conversation.answer = e.answer;
    std::vector<RunId> turn_ids;
    for (const HistoryTurn& turn : e.turns) {
        turn_ids.push_back(state.run_slot.reserve());
        // One id is reserved for each turn, in order, so turn_ids[k] belongs to e.turns[k] in the
        // replay below. A turn that failed or was cancelled keeps its question but has no answer.
        conversation.follow_ups.push_back(
            FollowUp{turn_ids.back(), turn.question,
                     answered(turn.ending) ? std::optional(turn.answer) : std::nullopt, true});
    }
    // `first` still holds a value after its content was moved out, so it can still tell whether
    // the conversation goes on. Without a link, later follow-ups are not kept with this entry.
    auto link = first && state.history ? state.history->link_to(e.id) : nullptr;
    // Before the turns' events, which are kept for a late page as the
    // conversation's own.
    const bool current = state.current_run.with([&](CurrentRun& run) {
        // Another run may have taken the window since the publishing above. Its record must not
        // receive this conversation, and none of the events below are sent.
        if (!run.info || run.info->run_id != id) return false;
        run.conversation = std::move(conversation);
        run.history = std::move(link);
        return true;
    });
    if (!current) return;
    post_show_result_window(app);
    if (!e.answer.empty()) emit_run_event(app, run_event::text, text_payload(e.answer, id));
    if (const json* list = member(shown, "sources"); list && list->is_array()) {
        std::vector<Source> sources;
        // value() with a null default lets a missing key fail the string test; indexing a const
        // object by a missing key would be undefined. A source lacking either text is skipped and
        // the others are still shown.
        for (const json& s : *list)
            if (s.is_object() && s.value("title", json()).is_string() &&
                s.value("uri", json()).is_string())
                sources.push_back({s["title"].get<std::string>(), s["uri"].get<std::string>()});
        if (!sources.empty()) emit_run_event(app, run_event::sources, sources_payload(id, sources));
    }
    emit_ending(app, id, shown);
    // Each turn is announced under its own id, tied to the conversation by `id`, before its text
    // and its ending, which carry the turn's id.
    for (std::size_t k = 0; k < e.turns.size(); ++k) {
        const HistoryTurn& turn = e.turns[k];
        emit_run_event(app, run_event::follow, follow_payload(turn.question, turn_ids[k], id));
        if (!turn.answer.empty())
            emit_run_event(app, run_event::text, text_payload(turn.answer, turn_ids[k]));
        emit_ending(app, turn_ids[k], json::parse(turn.shown, nullptr, false));
    }
}

// Only a cancelled run is dropped for having no text: a run that failed before its first word is
// kept, so its error can be shown again.
void keep_run(AppState& state, const FinishedRun& run, std::shared_ptr<HistoryLink> link) {
    if (!state.history) return;
    if (run.ending == history_ending::cancelled && trim_unicode_space(run.answer).empty()) return;
    state.history->keep(history_entry(run), std::move(link));
}

void keep_turn(AppState& state, const std::shared_ptr<HistoryLink>& link, const FinishedRun& run,
               const std::string& question) {
    if (!state.history || !link) return;
    if (run.ending == history_ending::cancelled && trim_unicode_space(run.answer).empty()) return;
    state.history->keep_turn(link, history_turn(run, question));
}

}  // namespace pelkora
