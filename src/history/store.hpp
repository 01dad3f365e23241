#pragma once
// The kept answers' store, as the rest of the program sees it. The one
// implementation is the SQLite file (history/sqlite/); the program that has
// none keeps no history.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/entry.hpp"
#include "settings/settings.hpp"
#include "util/result.hpp"

namespace pelkora {

// Texts longer than this are not kept: an answer at the stream's cap is kept
// whole, and nothing is ever cut to fit.
inline constexpr std::size_t kHistoryMaxTextBytes = 8u * 1024 * 1024;

class HistoryStore {
public:
    virtual ~HistoryStore() = default;
    // The entry whole with its turns, or nothing of it; returns its id.
    virtual Result<std::int64_t> add(const HistoryEntry& entry) = 0;
    // One more follow-up of an entry; false when the entry is gone (removed
    // or expired meanwhile), which is never brought back for it.
    virtual Result<bool> add_turn(std::int64_t entry_id, const HistoryTurn& turn) = 0;
    // Newest first; with words, the entries that have every word somewhere
    // in their conversation: the selection, the instruction, the answer, a
    // follow-up's question or answer (as a word's beginning, letters' case and
    // marks aside).
    virtual Result<std::vector<HistorySummary>> list(std::string_view search,
                                                     std::size_t limit) = 0;
    virtual Result<std::optional<HistoryEntry>> get(std::int64_t id) = 0;
    virtual Result<void> remove(std::int64_t id) = 0;
    // Removes what is older than the settings' days before now_ms and what is
    // beyond their number, oldest first. An entry counts as one with its
    // turns, and is as old as its newest turn.
    virtual Result<void> prune(const HistorySettings& limits, std::int64_t now_ms) = 0;
};

// How opening the file went.
enum class HistoryOpened {
    opened,     // the file as it was, or a new one
    set_aside,  // a damaged or foreign file was moved aside and a new one made
    newer,      // written by a newer version: left untouched, no store
    failed,     // cannot be opened at all: no store
};

struct OpenedHistory {
    std::unique_ptr<HistoryStore> store;  // none for newer and failed
    HistoryOpened how = HistoryOpened::failed;
    std::filesystem::path set_aside_as;  // for set_aside
    std::string detail;                  // why, for failed and set_aside
};

// The files a history lives in, opened and removed as a whole.
class HistoryFiles {
public:
    virtual ~HistoryFiles() = default;
    virtual OpenedHistory open() = 0;
    // The file and its companions (write-ahead log, shared memory); a store
    // opened on them must be closed first.
    virtual Result<void> remove_all() = 0;
    virtual std::filesystem::path path() const = 0;
};

}  // namespace pelkora
