// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ShellWords.h"

#include <glib.h>

namespace brivanta {

// Has GLib parse a null-terminated copy, since a string_view need not end in a null, and copies
// the words into strings before freeing the array GLib allocated for them.
std::optional<std::vector<std::string>> SplitShellWords(std::string_view text) {
    const std::string copy(text);
    gint argc = 0;
    gchar** argv = nullptr;
    GError* error = nullptr;
    if (!g_shell_parse_argv(copy.c_str(), &argc, &argv, &error)) {
        if (error)
            g_error_free(error);
        return std::nullopt;
    }
    std::vector<std::string> words(argv, argv + argc);
    g_strfreev(argv);
    if (words.empty())
        return std::nullopt;
    return words;
}

} // namespace brivanta
