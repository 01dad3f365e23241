#pragma once
// The conversation kept under a shown answer: what the follow-ups send, and
// whether another one still fits.

#include <optional>
#include <string>
#include <vector>

#include "gemini/request.hpp"
#include "runner/run_slot.hpp"

namespace pelkora {

struct FollowUp {
    RunId id = 0;
    std::string question;               // as the user typed it
    std::optional<std::string> answer;  // once whole; a failed one never gets one
    bool over = false;                  // answered, failed or cancelled
};

struct Conversation {
    // The first request as it was sent: its system prompt, its user turn and
    // its switches.
    GenerateRequest first;
    std::string answer;
    std::vector<FollowUp> follow_ups;
    // An answer opened again from the history that cannot go on (it was
    // pasted in place, or failed): kept for its turns' events only.
    bool closed = false;
};

// The follow-up request for `question`: the first request with every
// answered turn after it and the question last. Its answer is Markdown, so no
// JSON output is asked for, whatever the first answer was.
GenerateRequest follow_up_request(const Conversation& conversation, const std::string& question);

// Why another question would go beyond the bound, or none when it fits.
std::optional<std::string> follow_up_refusal(const Conversation& conversation,
                                             std::size_t question_bytes);

// The follow-up run with this id, if the conversation holds it.
FollowUp* find_follow_up(Conversation& conversation, RunId id);
bool holds_run(const Conversation& conversation, RunId id);

}  // namespace pelkora
