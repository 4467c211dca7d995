// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

#include <string>

namespace brivanta {

/// The largest icon file the program reads; a 256 x 256 icon of every depth is far smaller.
inline constexpr std::size_t kMaxIconFileBytes = 4u << 20;

/// The first picture of an icon or image file at its own size; null (and a log line saying
/// why) when the file is not a regular file of at most kMaxIconFileBytes or holds no picture.
[[nodiscard]] QPixmap LoadIconPixmap(const std::string& path);

/// Every picture of an icon file, for the toolkit to choose a size from; a null icon (and a
/// log line) under the same conditions as LoadIconPixmap.
[[nodiscard]] QIcon LoadIconFile(const std::string& path);

} // namespace brivanta
