#pragma once
// The key bindings of the default mode in the text of a sway configuration,
// as get_config gives it. sway replaces a binding of the same keys without
// a word when another is made at run time, and unbinding ours would then
// lose the user's, so we look before we bind.
//
// Read: `set $var value` (substituted), `bindsym`/`bindcode [--flags] keys
// command` and their `{ ... }` blocks, line continuations, and `mode` blocks
// (skipped). Not read: included files (sway 1.7 gives the main file only).

#include <string>
#include <string_view>
#include <vector>

namespace pelkora {

struct SwayBinding {
    std::string keys;     // as normalized_sway_keys() gives it; "code:" first for bindcode
    std::string command;  // the rest of the line, for the user to recognise
    bool operator==(const SwayBinding&) const = default;
};

std::vector<SwayBinding> sway_config_bindings(std::string_view config);

// "mod4+SHIFT+Q" → "Shift+Mod4+q": modifier aliases to sway's own names in
// one order, key names in lower case, so that equal combinations compare equal.
std::string normalized_sway_keys(std::string_view keys);

}  // namespace pelkora
