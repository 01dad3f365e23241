#pragma once
// The variables the program sets for itself (the toolkit's backend and GL,
// the web engine's switches), with the values the user had before, so that
// the programs started for the user (the browser a link opens) get the
// user's own environment back rather than ours.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelkora {

class OwnEnvironment {
public:
    // Sets `name` to `value` in this process's environment, which the web
    // processes inherit; with `overwrite` false a value the user gave is
    // left as it is. The user's value (or its absence) is kept first. Only
    // before any thread exists: the environment is not thread-safe.
    void set(const char* name, const char* value, bool overwrite);

    // Each variable changed, with the user's value; nullopt where the user
    // had none.
    using Original = std::pair<std::string, std::optional<std::string>>;
    const std::vector<Original>& originals() const { return originals_; }

private:
    std::vector<Original> originals_;
};

}  // namespace pelkora
