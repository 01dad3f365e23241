#pragma once
// pelkora-cli's history: its own runs kept in the same file the program
// keeps, the list and one entry printed whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "cli/run_mode.hpp"
#include "history/entry.hpp"
#include "settings/settings.hpp"

namespace pelkora::cli {

// One line of the list: number, local time, mode or instruction, the first
// lines of the selection and the answer.
std::string history_line(const HistorySummary& row, std::string_view local_time);
// The entry whole: a heading, then the selection and the answer.
std::string history_page(const HistoryEntry& entry, std::string_view local_time);

int history_list_command(const HistoryList& list, const Settings& settings);
int history_show_command(const HistoryShow& show, const Settings& settings);

// Keeps a finished run of this terminal unless the history is off.
void keep_cli_run(const Settings& settings, const ModeRun& run, std::string_view text,
                  const GenerateRequest& request, const RunRecord& record);

}  // namespace pelkora::cli
