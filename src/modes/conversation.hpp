#pragma once
// Follow-up questions on an answer: the words of the user's later turns and
// the conversation's bounds.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelkora {

// A conversation stops taking questions at whichever bound it meets first:
// this many follow-ups, or this many bytes of text, selection included.
inline constexpr std::size_t kFollowUpsMax = 20;
inline constexpr std::size_t kConversationBytesMax = 200 * 1024;

// The user's turn for a follow-up question. The mode's system prompt still
// stands, so the turn says that this answer is a reply in Markdown even where
// the mode's own answer was JSON or a text to paste.
std::string compose_follow_up(std::string_view question);

}  // namespace pelkora
