// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CameraChoice.h"

#include <cctype>

namespace brivanta {
namespace {

// Accepts a camera only when the ids after both tags in its device path match the wanted ones.
bool FieldEquals(std::string_view path, std::string_view tag, std::string_view id) {
    const auto at = path.find(tag);
    if (at == std::string_view::npos)
        return false;
    // A found tag keeps the start within the path, so substr cannot throw; a path ending in
    // "vid_04" yields two characters, which the length test rejects against a four-character id.
    const std::string_view field = path.substr(at + tag.size(), 4);
    if (field.size() != id.size())
        return false;
    for (std::size_t i = 0; i < field.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(field[i])) !=
            std::tolower(static_cast<unsigned char>(id[i])))
            return false;
    return true;
}

} // namespace

bool MatchesCamera(std::string_view devicePath, std::string_view productId,
                   std::string_view vendorId) {
    return FieldEquals(devicePath, "vid_", vendorId) && FieldEquals(devicePath, "pid_", productId);
}

} // namespace brivanta
