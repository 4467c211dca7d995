// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace brivanta {

enum class MessageButtons { Ok, YesNo };

/// The answer to a message box, with the values the program's callers compare against.
enum class MessageResult : int { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

/// Modal message boxes. Every implementation shows the text as plain text (never markup)
/// and writes it to the log under the "brivanta.ui" category before it blocks.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    /// Blocks until the user answers. An empty caption means the program's name.
    virtual MessageResult Show(std::string_view text, std::string_view caption,
                               MessageButtons buttons) = 0;
};

} // namespace brivanta
