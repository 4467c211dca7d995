// SPDX-License-Identifier: GPL-3.0-or-later
// "IcoInfo.ini" on arbitrary bytes and screen sizes: a screen type is chosen and read, the
// icon sizes stay usable, and no icon path leaves the program directory by its own name.
#include "FuzzSupport.h"

#include "annotation/ToolbarIcons.h"
#include "annotation/ToolbarLayout.h"
#include "platform/Log.h"
#include "settings/ProfileFile.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brivanta::SetLogSink([](std::string_view, std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto width = in.ConsumeIntegralInRange<std::int32_t>(-100, 10000);
    const auto height = in.ConsumeIntegralInRange<std::int32_t>(-100, 10000);
    const brivanta::ProfileFile file(brivanta::fuzz::WriteScratch("IcoInfo.ini", in.ConsumeRemainingBytesAsString()));
    const std::string type = brivanta::ChooseScreenType(file, width, height);
    const brivanta::ToolbarIconSet set = brivanta::ReadToolbarIconSet(file, width, height);
    FUZZ_CHECK(set.ScreenType == type);
    FUZZ_CHECK(set.PositionSize >= 1 && set.IconWidth >= 1 && set.IconHeight >= 1);
    FUZZ_CHECK(set.PositionSize <= 8192 && set.IconWidth <= 8192 && set.IconHeight <= 8192);
    // Whatever the file says, the toolbar can be laid out (the sanitizers watch the sums).
    const brivanta::ToolbarLayout layout =
        brivanta::LayoutToolbar(8, 16, set.PositionSize, set.IconWidth, set.IconHeight);
    FUZZ_CHECK(layout.ClientWidth > set.IconWidth && layout.ClientHeight > 10 * set.IconHeight);
    for (std::size_t i = 0; i < brivanta::kToolbarIconCount; ++i) {
        const auto icon = static_cast<brivanta::ToolbarIcon>(i);
        (void)brivanta::ToolbarIconKey(icon);
        const std::string path = set.IconPath("/prog/", icon);
        FUZZ_CHECK(path.empty() == set.File(icon).empty());
        if (!path.empty())
            FUZZ_CHECK(path.rfind("/prog/", 0) == 0);
    }
    return 0;
}
