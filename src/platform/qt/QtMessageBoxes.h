// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/MessageBoxes.h"

namespace brivanta {

/// Message boxes as QMessageBox, brought to the front, with the text shown as plain text.
class QtMessageBoxes final : public MessageBoxes {
public:
    MessageResult Show(std::string_view text, std::string_view caption,
                       MessageButtons buttons) override;
};

} // namespace brivanta
