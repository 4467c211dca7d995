// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/MessageBoxes.h"

#include <deque>
#include <string>
#include <vector>

namespace brivanta {

/// Test double: records every box and answers from a queue (Ok, or Yes for Yes/No, when empty).
class RecordingMessageBoxes final : public MessageBoxes {
public:
    struct Shown {
        std::string Text;
        std::string Caption;
        MessageButtons Buttons;
    };

    MessageResult Show(std::string_view text, std::string_view caption,
                       MessageButtons buttons) override {
        // Copies both texts, because the caller's views need not outlive the call.
        Boxes.push_back({std::string(text), std::string(caption), buttons});
        if (!Answers.empty()) {
            const MessageResult r = Answers.front();
            Answers.pop_front();
            return r;
        }
        return buttons == MessageButtons::YesNo ? MessageResult::Yes : MessageResult::Ok;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& b : Boxes)
            out.push_back(b.Text);
        return out;
    }

    std::vector<Shown> Boxes;
    std::deque<MessageResult> Answers;
};

} // namespace brivanta
