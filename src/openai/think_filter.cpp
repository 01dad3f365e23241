#include "openai/think_filter.hpp"

#include <algorithm>

namespace pelkora {

namespace {

constexpr std::string_view kOpen = "<think>";
constexpr std::string_view kClose = "</think>";

bool is_blank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::size_t skip_blank(std::string_view s, std::size_t from = 0) {
    while (from < s.size() && is_blank(s[from])) ++from;
    return from;
}

// Where a closing tag that ends thinking starts, or npos. A tag right after
// a quote or backtick is one the answer talks about.
std::size_t find_close(std::string_view s, std::size_t from) {
    for (std::size_t at = s.find(kClose, from); at != std::string_view::npos;
         at = s.find(kClose, at + 1)) {
        const char before = at == 0 ? ' ' : s[at - 1];
        if (before != '`' && before != '"' && before != '\'') return at;
    }
    return std::string_view::npos;
}

// How many bytes at the end of s could begin a closing tag.
std::size_t partial_close(std::string_view s) {
    for (std::size_t n = std::min(s.size(), kClose.size() - 1); n > 0; --n)
        if (s.substr(s.size() - n) == kClose.substr(0, n)) return n;
    return 0;
}

}  // namespace

bool may_think_unopened(std::string_view model) {
    std::string name;
    for (char c : model) name += lower(c);
    for (std::string_view word : {"qwq", "think", "reason", "glm", "minimax"})
        if (name.find(word) != std::string::npos) return true;
    // "r1" as a word of its own: deepseek-r1:8b, DeepSeek-R1-Distill-Qwen-7B,
    // r1-1776; not "gpt-4o-2024-r10".
    for (std::size_t at = name.find("r1"); at != std::string::npos; at = name.find("r1", at + 1)) {
        const bool starts = at == 0 || !is_alnum(name[at - 1]);
        const bool ends = at + 2 == name.size() || !(name[at + 2] >= '0' && name[at + 2] <= '9');
        if (starts && ends) return true;
    }
    return false;
}

std::string ThinkFilter::push(std::string_view piece) {
    if (state_ == State::answer) return std::string(piece);
    pending_.append(piece);
    return feed();
}

std::string ThinkFilter::thinking_apart() {
    unopened_ = false;
    if (state_ != State::held) return {};
    state_ = State::answer;
    std::string out;
    out.swap(pending_);
    return out;
}

std::string ThinkFilter::finish(bool whole) {
    std::string out;
    if (state_ == State::lead || (state_ == State::held && whole)) out.swap(pending_);
    pending_.clear();
    state_ = State::answer;
    return out;
}

std::string ThinkFilter::feed() {
    for (;;) {
        switch (state_) {
            case State::answer: {
                std::string out;
                out.swap(pending_);
                return out;
            }
            case State::lead: {
                const std::size_t start = skip_blank(pending_);
                const std::string_view rest = std::string_view(pending_).substr(start);
                if (rest.size() < kOpen.size() && kOpen.substr(0, rest.size()) == rest)
                    return {};  // blank, or the tag's first bytes so far
                if (rest.substr(0, kOpen.size()) == kOpen) {
                    pending_.erase(0, start + kOpen.size());
                    state_ = State::thinking;
                } else {
                    state_ = unopened_ ? State::held : State::answer;
                    searched_ = 0;
                }
                break;
            }
            case State::thinking: {
                const std::size_t at = pending_.find(kClose);
                if (at == std::string::npos) {
                    pending_.erase(0, pending_.size() - partial_close(pending_));
                    return {};
                }
                pending_.erase(0, at + kClose.size());
                state_ = State::after;
                break;
            }
            case State::held: {
                const std::size_t at = find_close(pending_, searched_);
                if (at == std::string::npos) {
                    // Only the last bytes can still begin the tag.
                    searched_ = pending_.size() - std::min(pending_.size(), kClose.size() - 1);
                    return {};
                }
                pending_.erase(0, at + kClose.size());
                state_ = State::after;
                break;
            }
            case State::after: {
                const std::size_t start = skip_blank(pending_);
                pending_.erase(0, start);
                if (pending_.empty()) return {};
                state_ = State::answer;
                break;
            }
        }
    }
}

}  // namespace pelkora
