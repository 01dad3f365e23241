#pragma once
// A finished run as the history keeps it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "gemini/errors.hpp"
#include "history/entry.hpp"
#include "modes/prompt.hpp"
#include "runner/run_info.hpp"

namespace pelkora {

// Everything a run knows at its end that the history keeps. The key and the
// request's headers are never part of it.
struct FinishedRun {
    std::chrono::system_clock::time_point started;
    ModeRef mode = ModeId::santrauka;
    std::string mode_name;
    OutputKind output = OutputKind::markdown;
    RunOptions options;
    std::string provider;  // "gemini", or the other server's address
    std::string model;
    std::string selection;
    std::string answer;
    std::string ending;  // history_ending, or the error kind
    std::optional<RunError> error;
    std::vector<Source> sources;
    std::vector<std::string> notes;
    bool pasted = false;
    // A run on a picture: the picture itself is never kept, so its
    // conversation cannot go on from the history.
    bool picture = false;
};

HistoryEntry history_entry(const FinishedRun& run);
// A follow-up's run as its conversation's entry keeps it.
HistoryTurn history_turn(const FinishedRun& run, const std::string& question);

// A kept answer in the result window as it was shown: a record of its own
// (it takes the window from the record shown before), with its text,
// sources, notes and ending, then each follow-up as it was answered. A run
// still under way is not cancelled: it goes on out of sight and is kept
// when it ends. Where the conversation can go on (a window run that
// answered), a follow-up carries it on, its turns kept with the same entry.
// Any thread.
void show_kept_run(App& app, const HistoryEntry& entry);

// Hands the run to the history's worker; nothing when the history is off or
// absent, or when a cancelled run had no text yet. `link` learns where its
// conversation's turns go.
void keep_run(AppState& state, const FinishedRun& run, std::shared_ptr<HistoryLink> link = {});
// The same for a follow-up's run, kept with the entry `link` names.
void keep_turn(AppState& state, const std::shared_ptr<HistoryLink>& link, const FinishedRun& run,
               const std::string& question);

}  // namespace pelkora
