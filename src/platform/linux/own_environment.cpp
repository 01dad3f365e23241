/*
 * Changes this process's environment, noting what each variable held before its first change.
 */
#include "platform/linux/own_environment.hpp"

#include <algorithm>
#include <cstdlib>

namespace pelkora {

void OwnEnvironment::set(const char* name, const char* value, bool overwrite) {
    const char* users = std::getenv(name);
    if (users != nullptr && !overwrite) return;
    const bool kept =
        std::ranges::any_of(originals_, [&](const Original& o) { return o.first == name; });
    // Setting the same name twice would otherwise record our own value as the user's.
    if (!kept)
        originals_.emplace_back(name, users ? std::optional<std::string>(users) : std::nullopt);
    setenv(name, value, 1);
}

}  // namespace pelkora
