// SPDX-License-Identifier: GPL-3.0-or-later
// The canvas program's side of the "Brivanta Screen Draw" protocol on arbitrary messages:
// its command line, any sequence of (code, value) commands and on-top checks. Unknown codes
// change nothing; the flags and the peer follow the commands that set them.
#include "FuzzSupport.h"

#include "canvas/SnapsheetCanvas.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace brivanta;
using namespace brivanta::canvas;

// Parses a peer window from the input, checks the edge bands for one window size, then drives a
// single state through on-top checks and commands until the input runs out. Each pass draws at
// least one byte, so the loop ends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::optional<WindowId> peer = ParsePeerWindow(in.ConsumeRandomLengthString(40));
    if (peer)
        FUZZ_CHECK(*peer > 0);
    CanvasState state(peer);
    const auto width = in.ConsumeIntegralInRange<std::int32_t>(-10, 5000);
    const auto height = in.ConsumeIntegralInRange<std::int32_t>(-10, 5000);
    const auto strips = EdgeBandAreas(width, height);
    // Each pair is compared once, as overlap is symmetric. Right and bottom edges are exclusive: a
    // band ending at 10 and another starting at 10 touch without overlapping.
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const ScreenArea& a = strips[i];
        if (a.Empty())
            continue;
        FUZZ_CHECK(a.left >= 0 && a.top >= 0 && a.right <= width && a.bottom <= height);
        for (std::size_t j = i + 1; j < strips.size(); ++j) {
            const ScreenArea& b = strips[j];
            FUZZ_CHECK(b.Empty() || a.right <= b.left || b.right <= a.left || a.bottom <= b.top ||
                       b.bottom <= a.top);
        }
    }
    while (in.remaining_bytes() > 0) {
        if (in.ConsumeIntegralInRange(0, 4) == 0) {
            const bool atCentre = in.ConsumeBool();
            // Read before the call, which may change the flag. A report is due just when flag and
            // position differ: flag 0 with the window at the centre reports, flag 1 does not.
            const std::int32_t before = state.OnTopFlag();
            const auto report = state.OnTopCheck(atCentre);
            FUZZ_CHECK(report.has_value() == (before != (atCentre ? 1 : 0)));
            continue;
        }
        // Half the draws stay in 0 to 7, the codes 1 to 6 and a neighbour on either side; the rest
        // may be any 32-bit number.
        const std::int32_t code = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(0, 7)
                                                   : in.ConsumeIntegral<std::int32_t>();
        const std::int32_t value = in.ConsumeIntegral<std::int32_t>();
        // A full copy, so that an ignored command can be compared field by field.
        const CanvasState before = state;
        const CommandEffect effect = state.OnCommand(code, value);
        const bool background = code == screen_draw::Value(screen_draw::Code::Background);
        // Background is excluded by its own constant, so this test holds wherever that code lies.
        if ((code < 1 || code > 6) && !background) {
            FUZZ_CHECK(effect == CommandEffect::None);
            FUZZ_CHECK(state.ImageFlag() == before.ImageFlag() && state.FrameFlag() == before.FrameFlag() &&
                       state.Peer() == before.Peer() && state.OnTopFlag() == before.OnTopFlag() &&
                       state.Background() == before.Background());
        }
        if (background)
            FUZZ_CHECK(value >= 0 && value <= 2
                           ? effect == CommandEffect::RepaintAndReport && static_cast<std::int32_t>(state.Background()) == value
                           : effect == CommandEffect::None && state.Background() == before.Background());
        if (code == 1)
            FUZZ_CHECK(effect == CommandEffect::Quit);
        // Zero and negative values must clear the peer, not leave the earlier one in place.
        if (code == 4)
            FUZZ_CHECK(state.Peer() == (value > 0 ? std::optional<WindowId>(static_cast<WindowId>(value))
                                                  : std::nullopt));
        (void)state.StartReports(in.ConsumeIntegral<std::uint32_t>());
    }
    return 0;
}
