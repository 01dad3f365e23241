/*
 * Turns the kept history into replies for the views: status, settings keys, summaries and whole
 * entries as JSON, plus clearing, removing and reopening. Apart from the status and settings
 * builders, each command first checks that state.history exists, then hands a callback to the
 * history through on_worker and blocks until it answers. Errors from the history are replaced by
 * one fixed Lithuanian text for each operation, so the underlying detail does not reach the
 * caller.
 */
#include "commands/history_commands.hpp"

#include <future>
#include <optional>
#include <utility>
#include <vector>

#include "app/kept_runs.hpp"

namespace pelkora {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kNotKept = "Istorija nesaugoma.";

// Runs one call on the history's worker and waits for its answer.
template <class T, class Call>
Result<T> on_worker(Call call) {
    // The callback below holds a reference to this local, so the function must not return before
    // the answer is set; future.get() keeps it here. A call that never answers would block the
    // caller for good, and a second answer would make set_value throw.
    std::promise<Result<T>> answer;
    auto future = answer.get_future();
    call([&answer](Result<T> r) { answer.set_value(std::move(r)); });
    return future.get();
}

std::string state_text(HistoryState s) {
    switch (s) {
        case HistoryState::on:
            return "on";
        case HistoryState::off:
            return "off";
        case HistoryState::newer:
            return "newer";
        case HistoryState::unavailable:
            // Shares the return after the switch, which also catches a value outside the enum.
            break;
    }
    return "unavailable";
}

json summary_json(const HistorySummary& s) {
    json out = json::object();
    out["id"] = s.id;
    out["at_ms"] = s.at_ms;
    out["mode"] = s.mode;
    out["mode_name"] = s.mode_name;
    out["instruction"] = s.instruction;
    out["ending"] = s.ending;
    out["pasted"] = s.pasted;
    out["selection"] = s.selection_line;
    out["answer"] = s.answer_line;
    out["turns"] = s.turns;
    return out;
}

}  // namespace

json history_status(const AppState& state) {
    json out = json::object();
    if (!state.history) {
        out["state"] = "unavailable";
        out["set_aside"] = nullptr;
        return out;
    }
    out["state"] = state_text(state.history->state());
    const auto aside = state.history->set_aside();
    // No path set aside becomes JSON null, not an empty string.
    out["set_aside"] = aside ? json(aside->string()) : json(nullptr);
    return out;
}

void add_history_settings(json& settings_json, const HistorySettings& history) {
    settings_json["history"] = history.keep;
    // An empty days is written as null, so the key is present either way: 30 gives 30, no value
    // gives null.
    settings_json["history_days"] = history.days ? json(*history.days) : json(nullptr);
    settings_json["history_max_entries"] = history.max_entries;
}

Result<void> clear_history(AppState& state) {
    if (!state.history) return fail(kNotKept);
    // The history answers with Result<void>; the inner callback turns that into the
    // Result<std::monostate> that on_worker's promise holds here.
    return on_worker<std::monostate>([&](auto done) {
               state.history->clear([done](Result<void> r) {
                   if (r)
                       done(std::monostate{});
                   else
                       done(fail(std::move(r).error()));
               });
           }).ok()
               ? Result<void>{}
               : fail("Istorijos išvalyti nepavyko.");
}

Result<json> list_history(AppState& state, const std::string& search, std::size_t limit) {
    // Without a history the list is empty and still a success, while the other commands fail with
    // kNotKept.
    if (!state.history) return json::array();
    auto rows = on_worker<std::vector<HistorySummary>>(
        [&](auto done) { state.history->list(search, limit, done); });
    if (!rows) return fail("Istorijos perskaityti nepavyko.");
    json out = json::array();
    for (const auto& row : *rows) out.push_back(summary_json(row));
    return out;
}

Result<json> history_entry_json(AppState& state, std::int64_t id) {
    if (!state.history) return fail(kNotKept);
    auto found =
        on_worker<std::optional<HistoryEntry>>([&](auto done) { state.history->get(id, done); });
    if (!found) return fail("Istorijos perskaityti nepavyko.");
    // Two layers: the Result says whether the read worked, the optional whether the id exists. A
    // missing entry is therefore a successful null.
    if (!*found) return json(nullptr);
    const HistoryEntry& e = **found;
    json out = json::object();
    out["id"] = e.id;
    out["at_ms"] = e.at_ms;
    out["mode"] = e.mode;
    out["mode_name"] = e.mode_name;
    out["instruction"] = e.instruction;
    out["provider"] = e.provider;
    out["model"] = e.model;
    out["selection"] = e.selection;
    out["answer"] = e.answer;
    out["ending"] = e.ending;
    out["pasted"] = e.pasted;
    // With exceptions off, malformed text parses to a discarded value, which is not valid JSON to
    // send on; the next line swaps it for an empty object.
    out["shown"] = json::parse(e.shown, nullptr, false);
    if (out["shown"].is_discarded()) out["shown"] = json::object();
    json turns = json::array();
    for (const HistoryTurn& t : e.turns) {
        json turn = json::object();
        turn["at_ms"] = t.at_ms;
        turn["question"] = t.question;
        turn["answer"] = t.answer;
        turn["ending"] = t.ending;
        turns.push_back(std::move(turn));
    }
    out["turns"] = std::move(turns);
    return out;
}

Result<void> remove_history_entry(AppState& state, std::int64_t id) {
    if (!state.history) return fail(kNotKept);
    auto removed = on_worker<std::monostate>([&](auto done) {
        state.history->remove(id, [done](Result<void> r) {
            if (r)
                done(std::monostate{});
            else
                done(fail(std::move(r).error()));
        });
    });
    if (!removed) return fail("Įrašo pašalinti nepavyko.");
    return {};
}

Result<bool> open_history_entry(App& app, std::int64_t id) {
    AppState& state = *app.state;
    if (!state.history) return fail(kNotKept);
    auto found =
        on_worker<std::optional<HistoryEntry>>([&](auto done) { state.history->get(id, done); });
    if (!found) return fail("Istorijos perskaityti nepavyko.");
    if (!*found) return false;
    // Runs on the calling thread once the wait is over, not in the history's callback.
    show_kept_run(app, **found);
    return true;
}

}  // namespace pelkora
