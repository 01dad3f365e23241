#pragma once
// One kept answer, and the short form the lists show.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelkora {

// How a kept run ended: "done", "cut_off" (the server stopped early or the
// stream broke off), "cancelled" (the user stopped it after some text), or
// the error kind of a failed run.
namespace history_ending {
inline constexpr const char* done = "done";
inline constexpr const char* cut_off = "cut_off";
inline constexpr const char* cancelled = "cancelled";
}  // namespace history_ending

// A follow-up asked on a kept answer, kept with its entry.
struct HistoryTurn {
    std::int64_t at_ms = 0;  // when it was asked
    std::string question;    // as the user typed it
    std::string answer;      // as the server sent it
    std::string ending;      // as an entry's
    // Its notes and an error's title and message, as JSON.
    std::string shown = "{}";
    bool operator==(const HistoryTurn&) const = default;
};

struct HistoryEntry {
    std::int64_t id = 0;      // given by the store
    std::int64_t at_ms = 0;   // milliseconds since 1970, UTC
    std::string mode;         // the mode's id ("santrauka", an own mode's id)
    std::string mode_name;    // its name when the run was made
    std::string instruction;  // what the user typed for the run, "" for a mode alone
    std::string provider;     // "gemini", or the other server's address
    std::string model;
    std::string selection;
    std::string answer;   // as the server sent it
    std::string ending;   // one of history_ending, or an error kind
    bool pasted = false;  // put over the selection in place
    // How the result window showed it, as JSON: output kind, options, notes,
    // sources, an error's title and message. Never a key or a header.
    std::string shown = "{}";
    std::vector<HistoryTurn> turns;  // the follow-ups, oldest first
    bool operator==(const HistoryEntry&) const = default;
};

// A line of the list: the texts cut to their first line.
struct HistorySummary {
    std::int64_t id = 0;
    std::int64_t at_ms = 0;
    std::string mode;
    std::string mode_name;
    std::string instruction;
    std::string ending;
    bool pasted = false;
    std::string selection_line;
    std::string answer_line;
    std::size_t turns = 0;  // follow-ups kept with it
    bool operator==(const HistorySummary&) const = default;
};

}  // namespace pelkora
