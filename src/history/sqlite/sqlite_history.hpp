#pragma once
// The history in one SQLite file: write-ahead log, a schema version with
// its migrations, full-text search over the selection, the instruction, the
// answer and each follow-up's question and answer.

#include <filesystem>

#include "history/store.hpp"

namespace pelkora {

// The schema this build writes (PRAGMA user_version).
inline constexpr int kHistorySchemaVersion = 2;

class SqliteHistoryFiles final : public HistoryFiles {
public:
    explicit SqliteHistoryFiles(std::filesystem::path path) : path_(std::move(path)) {}
    OpenedHistory open() override;
    Result<void> remove_all() override;
    std::filesystem::path path() const override { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace pelkora
