// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivanta {

/// Splits a command line into a program and its arguments by the shell's quoting rules
/// (GLib's g_shell_parse_argv: quotes and backslashes, no expansion of any kind). Empty when
/// the text holds no word or its quotes do not close.
[[nodiscard]] std::optional<std::vector<std::string>> SplitShellWords(std::string_view text);

} // namespace brivanta
