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
};

HistoryEntry history_entry(const FinishedRun& run);

// A kept answer in the result window as it was shown: a record of its own,
// as a run makes one (it takes the window from the run shown before), with
// its text, sources, notes and ending. Any thread.
void show_kept_run(App& app, const HistoryEntry& entry);

// Hands the run to the history's worker; nothing when the history is off or
// absent, or when a cancelled run had no text yet.
void keep_run(AppState& state, const FinishedRun& run);

}  // namespace pelkora
