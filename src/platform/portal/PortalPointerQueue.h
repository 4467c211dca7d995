// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/InputInjector.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace brivanta {

/// One pointer call of the remote desktop portal: an absolute motion on the session's stream
/// (in the stream's pixels) or a button (a Linux input code, BTN_LEFT = 272).
struct PortalPointerEvent {
    enum class Kind { Motion, Button };
    Kind What = Kind::Motion;
    double X = 0; ///< Motion: the stream's pixel column, 0 at its left edge
    double Y = 0; ///< Motion: its row, 0 at the top
    std::int32_t Button = 0;
    bool Pressed = false;
    friend bool operator==(const PortalPointerEvent&, const PortalPointerEvent&) = default;
};

/// The portal calls that one mouse event makes on a stream of `width` x `height` pixels, in
/// the order the desktop must see them: the motion first (an absolute move only; a relative
/// one is never sent), then the buttons. The pixel is the one whose normalised coordinate the
/// event carries (PixelOfCoordinate), so that a round trip loses nothing.
std::vector<PortalPointerEvent> PortalPointerEvents(const MouseInput& input, std::int32_t width,
                                                    std::int32_t height);

/// The calls that wait for the portal's thread. The pen worker only adds to it, and never
/// waits for the desktop: a motion that follows a motion still waiting replaces it (only the
/// newest place matters), buttons are never dropped or merged, and when more than `limit`
/// calls wait the oldest motions go first. Safe from any thread.
class PortalPointerQueue {
public:
    explicit PortalPointerQueue(std::size_t limit = 256) : limit_(limit) {}

    /// Adds the calls; true when the queue was empty before (the reader must be woken).
    bool Push(const std::vector<PortalPointerEvent>& events);
    /// Takes every waiting call, oldest first.
    std::vector<PortalPointerEvent> TakeAll();
    /// Forgets every waiting call.
    void Clear();

private:
    std::mutex mutex_;
    std::deque<PortalPointerEvent> waiting_; // guarded by mutex_
    const std::size_t limit_;
};

} // namespace brivanta
