/*
 * Puts a fixed lead before the user's trimmed follow-up question.
 */
#include "modes/conversation.hpp"

#include "util/text.hpp"

namespace pelkora {

std::string compose_follow_up(std::string_view question) {
    constexpr std::string_view kLead =
        "Follow-up question about the text and your earlier answer. Answer it directly, in light "
        "Markdown, whatever form your earlier answer had.\n"
        "Question: ";
    // A blank question trims to nothing, so the turn then ends right after "Question: ".
    const std::string_view asked = trim_unicode_space(question);
    std::string out;
    out.reserve(kLead.size() + asked.size());
    out.append(kLead);
    out.append(asked);
    return out;
}

}  // namespace pelkora
