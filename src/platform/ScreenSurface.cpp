// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ScreenSurface.h"

namespace brivanta {

// Cuts the new area against each stored rectangle in turn, carries only the pieces still uncovered
// on to the next one, and appends what is left at the end.
void AddToAreas(std::vector<ScreenArea>& areas, const ScreenArea& area, std::size_t limit) {
    if (area.Empty())
        return;
    std::vector<ScreenArea> pieces{area};
    std::vector<ScreenArea> rest;
    for (const ScreenArea& a : areas) {
        rest.clear();
        for (const ScreenArea& p : pieces) {
            // A piece 0,0 to 10,10 against a stored 5,5 to 20,20 leaves 0,0 to 10,5 above and 0,5
            // to 5,10 on the left; the other two strips are empty and dropped.
            const ScreenArea both = p.Intersected(a);
            if (both.Empty()) {
                rest.push_back(p);
                continue;
            }
            // What lies above, below, left and right of the overlap.
            for (const ScreenArea& r : {ScreenArea{p.left, p.top, p.right, both.top},
                                        ScreenArea{p.left, both.bottom, p.right, p.bottom},
                                        ScreenArea{p.left, both.top, both.left, both.bottom},
                                        ScreenArea{both.right, both.top, p.right, both.bottom}})
                if (!r.Empty())
                    rest.push_back(r);
        }
        pieces.swap(rest);
        if (pieces.empty())
            return;
    }
    areas.insert(areas.end(), pieces.begin(), pieces.end());
    if (areas.size() > limit) {
        // Starts empty, which United ignores, so the origin is not drawn in.
        ScreenArea all;
        for (const ScreenArea& a : areas)
            all = all.United(a);
        areas.assign(1, all);
    }
}

} // namespace brivanta
