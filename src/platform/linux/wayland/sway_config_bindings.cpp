/*
 * Turns configuration text into a flat list of bindings in one pass over its lines. A line is
 * joined with the continuation before it, gets the variables set so far put in and is split into
 * words; the brace depth then decides whether it is read as a binding, a variable or nothing. Keys
 * go through normalized_sway_keys(), so a caller that normalizes its own combination can compare
 * the two as plain strings.
 */
#include "platform/linux/wayland/sway_config_bindings.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace pelkora {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// sway's modifier names and their aliases, in the order we write them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kModifiers = {{
    {"shift", "Shift"},
    {"lock", "Lock"},
    {"caps", "Lock"},
    {"ctrl", "Ctrl"},
    {"control", "Ctrl"},
    {"mod1", "Mod1"},
    {"alt", "Mod1"},
    {"mod2", "Mod2"},
    {"mod3", "Mod3"},
    {"mod4", "Mod4"},
    {"super", "Mod4"},
    {"mod5", "Mod5"},
}};
constexpr std::array<std::string_view, 8> kOrder = {"Shift", "Lock", "Ctrl", "Mod1",
                                                    "Mod2",  "Mod3", "Mod4", "Mod5"};

// The line split into words, quotes kept out; enough for binding lines.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"' || line[i] == '\'') {
            // A quote counts at a word's start alone, and spaces inside it stay. Without a closing
            // quote the word runs to the end of the line.
            const char quote = line[i++];
            while (i < line.size() && line[i] != quote) word += line[i++];
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        out.push_back(std::move(word));
    }
    return out;
}

// Longest names first, as sway substitutes them.
std::string substitute(std::string line,
                       const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& [name, value] : vars) {
        std::size_t at = 0;
        while ((at = line.find(name, at)) != std::string::npos) {
            line.replace(at, name.size(), value);
            // Goes on after the inserted text, so a value that contains the name itself cannot
            // loop for ever.
            at += value.size();
        }
    }
    return line;
}

// Variables are replaced everywhere but in the name a `set` defines.
std::string substitute_line(std::string line,
                            const std::vector<std::pair<std::string, std::string>>& vars) {
    const auto w = words(line);
    if (w.size() >= 2 && w[0] == "set") {
        // With $a as Mod4, "set $a Mod1" keeps its name, while "set $b $a+x" becomes "set $b
        // Mod4+x".
        const auto value_at = line.find(w[1]) + w[1].size();
        return line.substr(0, value_at) + substitute(line.substr(value_at), vars);
    }
    return substitute(std::move(line), vars);
}

// `keys command...` after `bindsym` or `bindcode` and its flags.
void add_binding(const std::vector<std::string>& w, std::size_t from, bool code,
                 std::vector<SwayBinding>& out) {
    while (from < w.size() && w[from].rfind("--", 0) == 0) ++from;
    if (from >= w.size()) return;
    std::string command;
    for (std::size_t i = from + 1; i < w.size(); ++i)
        command += (command.empty() ? "" : " ") + w[i];
    // The prefix keeps key codes apart from symbols: bindcode Ctrl+10 is stored as code:Ctrl+10
    // and cannot equal a bindsym of the same text.
    out.push_back({(code ? "code:" : "") + normalized_sway_keys(w[from]), command});
}

}  // namespace

// Splits at the plus signs and writes the modifiers in kOrder, then the other names sorted.
// Control+a+super+CTRL becomes Ctrl+Mod4+a: aliases merge, and a repeated modifier is written once
// because the output loop runs over kOrder, not over the input. Empty parts are dropped.
std::string normalized_sway_keys(std::string_view keys) {
    std::vector<std::string_view> mods;
    std::vector<std::string> rest;
    std::size_t start = 0;
    while (start <= keys.size()) {
        const auto plus = keys.find('+', start);
        const auto part =
            keys.substr(start, plus == std::string_view::npos ? keys.npos : plus - start);
        const std::string name = lower(part);
        const auto mod = std::find_if(kModifiers.begin(), kModifiers.end(),
                                      [&](const auto& m) { return m.first == name; });
        if (mod != kModifiers.end()) {
            mods.push_back(mod->second);
        } else if (!name.empty()) {
            rest.push_back(name);
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    std::string out;
    for (std::string_view m : kOrder)
        if (std::find(mods.begin(), mods.end(), m) != mods.end()) out += std::string(m) + "+";
    std::sort(rest.begin(), rest.end());
    for (const auto& r : rest) out += r + "+";
    if (!out.empty()) out.pop_back();
    return out;
}

std::vector<SwayBinding> sway_config_bindings(std::string_view config) {
    std::vector<SwayBinding> out;
    std::vector<std::pair<std::string, std::string>> vars;
    int depth = 0;               // braces open
    bool in_bind_block = false;  // inside `bindsym {` or `bindcode {` at the top level
    bool code_block = false;
    std::string pending;
    std::size_t start = 0;
    while (start < config.size()) {
        const auto end = config.find('\n', start);
        std::string_view raw = config.substr(start, end == config.npos ? config.npos : end - start);
        start = end == config.npos ? config.size() : end + 1;
        raw = trim(raw);
        if (!raw.empty() && raw.back() == '\\') {
            // The backslash becomes a space, so the words on either side stay apart. The joined
            // text waits for a line that does not end in a backslash.
            pending += std::string(raw.substr(0, raw.size() - 1)) + " ";
            continue;
        }
        std::string line = pending + std::string(raw);
        pending.clear();
        // Done before the split into words, so a value with spaces yields several words. A
        // variable set further down is not known yet and stays as written.
        line = substitute_line(std::move(line), vars);
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        const auto w = words(text);
        if (w.empty()) continue;
        if (w[0] == "}") {
            // A stray closing brace leaves the depth at zero, so the top-level lines after it are
            // still read.
            depth = std::max(0, depth - 1);
            if (depth == 0) in_bind_block = false;
            continue;
        }
        if (in_bind_block && depth == 1) {
            // Inside a block a line starts with its own flags or keys, hence word 0 instead of 1.
            add_binding(w, 0, code_block, out);
            continue;
        }
        const bool opens = w.back() == "{";
        if (depth == 0 && w[0] == "set" && w.size() >= 3 && w[1].size() > 1 && w[1][0] == '$') {
            std::string value;
            for (std::size_t i = 2; i < w.size(); ++i) value += (value.empty() ? "" : " ") + w[i];
            vars.emplace_back(w[1], value);
            // Sorted again after each set, since a short name may begin a longer one: with $mod as
            // Mod4 tried first, $modkey would turn into Mod4key.
            std::sort(vars.begin(), vars.end(),
                      [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        } else if (depth == 0 && (w[0] == "bindsym" || w[0] == "bindcode")) {
            if (opens) {
                in_bind_block = true;
                code_block = w[0] == "bindcode";
            } else {
                add_binding(w, 1, w[0] == "bindcode", out);
            }
        }
        // A mode block raises the depth too but leaves in_bind_block false, so what it holds is
        // skipped until its brace closes.
        if (opens) ++depth;
    }
    return out;
}

}  // namespace pelkora
