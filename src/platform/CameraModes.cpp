// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CameraModes.h"

namespace brivanta {

// Unpacks a format code from its lowest byte upwards, so 0x56595559 gives "YUYV".
std::string FourCCText(std::uint32_t code) {
    std::string s(4, ' ');
    for (std::size_t i = 0; i < 4; ++i)
        s[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
    return s;
}

} // namespace brivanta
