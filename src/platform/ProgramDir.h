// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace brivanta {

/// The directory of the running executable, ending with "/". Empty if it cannot be read,
/// or if the path is longer than the 260 characters a program path may have.
std::string ProgramDirectory();

/// Cuts a full file name after its last "/" ("/a/b/c" gives "/a/b/"; no "/" gives "").
std::string DirectoryOf(const std::string& path);

} // namespace brivanta
