// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/ToolbarIcons.h"

#include "platform/Log.h"
#include "settings/ProfileFile.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace brivanta {

namespace {

// Picks the section of an icon profile that best matches a screen and reads its file names and
// pixel sizes into a ToolbarIconSet. ReadToolbarIconSet first calls ChooseScreenType and returns
// the defaults if that gives an empty name; otherwise the name is the section for the reads that
// follow. Sizes pass through IconSize, which replaces values below 1 and caps the result at a
// bound taken from the screen. IconPath works on the stored names alone and does not need the
// profile.
constexpr std::size_t kValueBuffer = 200;
constexpr std::string_view kScreenTypes = "Screen Type";

// Indexed by the ToolbarIcon value, so the order must be the enum's: a swapped pair would give one
// button the other's picture.
constexpr std::array<std::string_view, kToolbarIconCount> kKeys = {
    "Mouse",        "Pen",           "Eraser",       "PenWidth",
    "PenColor",     "CleanScreen",   "ScreenCapture", "RedrawScreen",
    "SoftKeyboard", "LeftSide",      "RightSide",    "Undo",
    "Redo",
};

std::int32_t PositiveOr(std::int32_t value, std::int32_t fallback) {
    return value >= 1 ? value : fallback;
}

// No icon can be larger than the screen it is shown on; the bound also keeps the layout's
// sums of ten buttons well inside 32 bits. A screen of unknown size bounds at kUnknownScreen.
constexpr std::int32_t kLargestIcon = 8192;
constexpr std::int32_t kUnknownScreen = 1024;

// For example 1920 stays 1920, 10000 becomes 8192, and 0 becomes 1024.
std::int32_t IconBound(std::int32_t screen) {
    return screen >= 1 ? std::min(screen, kLargestIcon) : kUnknownScreen;
}

std::int32_t IconSize(const ProfileFile& icoInfo, const std::string& section, std::string_view key,
                      std::int32_t def, std::int32_t bound) {
    // The default is put in before the bound is tested, so it can be cut too: on a screen 20
    // pixels wide the default width 32 ends as 20.
    const std::int32_t value = PositiveOr(icoInfo.GetInt(section, key, def), def);
    if (value <= bound)
        return value;
    Log(logcat::Annotation, "\"" + std::string(key) + "\" of [" + section + "] is " + std::to_string(value) +
                                " pixels, more than the screen's " + std::to_string(bound) +
                                ": using " + std::to_string(bound));
    return bound;
}

} // namespace

std::string_view ToolbarIconKey(ToolbarIcon icon) { return kKeys[static_cast<std::size_t>(icon)]; }

std::string ToolbarIconSet::IconPath(std::string_view programDir, ToolbarIcon icon) const {
    const std::string& file = File(icon);
    if (file.empty())
        return {};
    std::string path(programDir);
    path += Directory;
    path += '/';
    path += file;
    return path;
}

std::string ChooseScreenType(const ProfileFile& icoInfo, std::int32_t screenWidth,
                             std::int32_t screenHeight) {
    // One factor is widened first so that the product is computed in 64 bits.
    const std::int64_t screenArea = std::int64_t{screenWidth} * screenHeight;
    std::string best;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (int n = 1;; ++n) {
        std::string name = icoInfo.GetString(kScreenTypes, std::to_string(n), "", kValueBuffer);
        if (name.empty())
            break;
        const std::int32_t w = icoInfo.GetInt(name, "Width", 0);
        const std::int32_t h = icoInfo.GetInt(name, "Height", 0);
        if (w == screenWidth && h == screenHeight)
            return name;
        // For a 1920 x 1080 screen (area 2073600), a 1024 x 768 section is 1287168 away and a 1920
        // x 1200 one 230400, so the second wins.
        const std::int64_t distance = std::llabs(std::int64_t{w} * h - screenArea);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = std::move(name);
        }
    }
    return best;
}

ToolbarIconSet ReadToolbarIconSet(const ProfileFile& icoInfo, std::int32_t screenWidth,
                                  std::int32_t screenHeight) {
    ToolbarIconSet set;
    set.ScreenType = ChooseScreenType(icoInfo, screenWidth, screenHeight);
    if (set.ScreenType.empty())
        return set;
    // Refers to the set's own string, so ScreenType must stay unchanged during the reads below.
    const std::string& section = set.ScreenType;
    set.Directory = icoInfo.GetString(section, "Directory", "", kValueBuffer);
    for (std::size_t i = 0; i < kToolbarIconCount; ++i)
        set.Files[i] = icoInfo.GetString(section, kKeys[i], "", kValueBuffer);
    const std::int32_t across = IconBound(screenWidth);
    const std::int32_t down = IconBound(screenHeight);
    // The position icon is square: it must fit both ways.
    set.PositionSize = IconSize(icoInfo, section, "Position_Icon_Size_Width", 16, std::min(across, down));
    set.IconWidth = IconSize(icoInfo, section, "Other_Icon_Size_Width", 32, across);
    set.IconHeight = IconSize(icoInfo, section, "Other_Icon_Size_Height", 32, down);
    return set;
}

} // namespace brivanta
