// SPDX-License-Identifier: GPL-3.0-or-later
// pensim's script parser on arbitrary text: every line gives a command, nothing or an error
// with its line number, and playing what parsed stays within the limits it promises.
#include "FuzzSupport.h"

#include "pensim/PenScript.h"

#include <cmath>
#include <fuzzer/FuzzedDataProvider.h>

using namespace brivanta::pensim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedScript script = ParseScript(text);
    for (const ScriptError& e : script.errors)
        FUZZ_CHECK(e.line >= 1 && !e.message.empty());
    PenState state;
    for (const ScriptCommand& c : script.commands) {
        FUZZ_CHECK(c.line >= 1);
        FUZZ_CHECK(c.frames >= 0 && c.frames <= MaxFramesPerCommand);
        for (const PointF& p : {c.from, c.to})
            FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= MaxCoordinate &&
                       std::fabs(p.y) <= MaxCoordinate);
        // Plays a few frames of each command: enough to see the path, never a billion.
        int frames = 0;
        PlayCommand(c, state, [&](const PenState& s) {
            if (s.on)
                FUZZ_CHECK(std::isfinite(s.at.x) && std::isfinite(s.at.y));
            return ++frames < 64;
        });
    }
    return 0;
}
