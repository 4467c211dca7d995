// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace brivanta {

/// True when the device path names the camera: the 4 characters after "vid_" equal the vendor
/// id and the 4 after "pid_" the product id, both without regard to case. A path without
/// "vid_" or "pid_" (or too short after either) does not match.
bool MatchesCamera(std::string_view devicePath, std::string_view productId,
                   std::string_view vendorId);

} // namespace brivanta
