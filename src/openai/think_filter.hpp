#pragma once
// Keeps a model's thinking out of its answer when the server sends both in
// one "content" stream, as "<think>…</think>" (Qwen3, DeepSeek-R1 and their
// kin served without a reasoning parser).

#include <cstddef>
#include <string>
#include <string_view>

namespace pelkora {

// Whether the model's name is one whose chat template may open the thinking
// block in the prompt, so that its output is thinking up to a lone
// "</think>": DeepSeek-R1 and its distillations, QwQ, GLM, MiniMax, and the
// models that call themselves thinking or reasoning ones.
bool may_think_unopened(std::string_view model);

// Fed the answer's text pieces in order, it returns what may be shown of
// each, and at the end what is still held back. It drops:
//   - a block that opens the answer, "<think>" … "</think>" (blank before it
//     allowed), with the blank after it; an empty block too;
//   - with `unopened`, everything up to the first "</think>" that is not
//     quoted, when the answer holds one: the text is then held back until that
//     tag or the end.
// A tag anywhere else is the answer's own and stays. The tags may come split
// across pieces at any byte.
class ThinkFilter {
public:
    explicit ThinkFilter(bool unopened) : unopened_(unopened) {}

    std::string push(std::string_view piece);
    // The server keeps the thinking apart (it sent some in its own field):
    // nothing in the content is thinking unopened, so what is held is shown.
    std::string thinking_apart();
    // At the answer's end. `whole` when the server said it was complete:
    // text held back for a closing tag that never came is the answer then,
    // and is dropped otherwise (it may be thinking cut off midway).
    std::string finish(bool whole);

private:
    enum class State { lead, thinking, held, after, answer };

    std::string feed();

    bool unopened_;
    State state_ = State::lead;
    std::string pending_;       // bytes not yet judged
    std::size_t searched_ = 0;  // held: no closing tag starts before this
};

}  // namespace pelkora
