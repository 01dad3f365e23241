/*
 * Builds the request for a follow-up question and decides whether one more still fits. Only
 * answered turns count in both: a turn that failed, was cancelled or is still waiting is neither
 * sent nor measured.
 */
#include "runner/conversation.hpp"

#include <algorithm>

#include "modes/conversation.hpp"

namespace pelkora {

GenerateRequest follow_up_request(const Conversation& conversation, const std::string& question) {
    GenerateRequest request = conversation.first;
    request.json_output = false;
    request.conversation.clear();
    // Each pushed pair is an answer and the question asked after it, so `answer` lags one turn
    // behind. With first answer A0, an answered turn Q1/A1 and new question Q2, the pairs are (A0,
    // Q1) and (A1, Q2). Skipping a failed turn leaves `answer` as it was, so no pair is broken.
    std::string answer = conversation.answer;
    for (const FollowUp& turn : conversation.follow_ups) {
        if (!turn.answer) continue;
        request.conversation.push_back({std::move(answer), compose_follow_up(turn.question)});
        answer = *turn.answer;
    }
    request.conversation.push_back({std::move(answer), compose_follow_up(question)});
    return request;
}

std::optional<std::string> follow_up_refusal(const Conversation& conversation,
                                             std::size_t question_bytes) {
    std::size_t asked = 0;
    std::size_t bytes =
        conversation.first.user_text.size() + conversation.answer.size() + question_bytes;
    for (const FollowUp& turn : conversation.follow_ups) {
        if (!turn.answer) continue;
        ++asked;
        bytes += turn.question.size() + turn.answer->size();
    }
    // The new question adds to the bytes but not to `asked`: exactly kConversationBytesMax still
    // fits, while kFollowUpsMax answered turns already refuse.
    if (asked >= kFollowUpsMax || bytes > kConversationBytesMax)
        return "Pokalbis pasiekė ribą (" + std::to_string(kFollowUpsMax) + " klausimų arba " +
               std::to_string(kConversationBytesMax / 1024) +
               " KB teksto). Norėdamas klausti toliau, pradėk iš naujo.";
    return std::nullopt;
}

// The pointer goes into the vector, so adding a follow-up may invalidate it.
FollowUp* find_follow_up(Conversation& conversation, RunId id) {
    const auto it = std::ranges::find(conversation.follow_ups, id, &FollowUp::id);
    return it == conversation.follow_ups.end() ? nullptr : &*it;
}

bool holds_run(const Conversation& conversation, RunId id) {
    return std::ranges::find(conversation.follow_ups, id, &FollowUp::id) !=
           conversation.follow_ups.end();
}

}  // namespace pelkora
