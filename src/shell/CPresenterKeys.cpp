// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CPresenterKeys.h"

#include "platform/Log.h"

namespace brivanta {

namespace {
// Holds global keys while the selected tracking mode wants them, and runs the bound action on a
// press. Follow compares each binding with the mode, gives back keys no longer wanted and takes
// those newly wanted; the constructor, a 100 ms timer and the end of a press call it. A binding's
// index is its id at the key service and its place in held_ and refused_, so the list must keep
// its order.
std::string Named(const KeyBinding& b) { return "the key " + b.Key + " (\"" + b.SettingKey + "\")"; }
} // namespace

// The flag lists are sized from the member bindings_, since the parameter has been moved from by
// then; this relies on bindings_ being declared before them.
CPresenterKeys::CPresenterKeys(GlobalKeys& keys, std::vector<KeyBinding> bindings,
                               std::function<TrackingMode()> mode, std::function<void(KeyAction)> run)
    : keys_(keys), bindings_(std::move(bindings)), mode_(std::move(mode)), run_(std::move(run)),
      held_(bindings_.size(), false), refused_(bindings_.size(), false) {
    keys_.SetHandler([this](int index) { Pressed(index); });
    Follow();
    // The mode changes from the toolbar, the pen's gestures, a calibration's end, the bus:
    // followed ten times a second.
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (mode_() != followed_)
            Follow();
    });
    poll_.start();
}

CPresenterKeys::~CPresenterKeys() {
    // The handler goes first, so a press during the release no longer calls into this object.
    keys_.SetHandler({});
    for (std::size_t i = 0; i < bindings_.size(); ++i)
        if (held_[i])
            keys_.Release(static_cast<int>(i));
}

void CPresenterKeys::Follow() {
    followed_ = mode_();
    for (std::size_t i = 0; i < bindings_.size(); ++i) {
        const KeyBinding& b = bindings_[i];
        const bool want = KeyWanted(b, followed_);
        if (!want && held_[i]) {
            keys_.Release(static_cast<int>(i));
            held_[i] = false;
        }
        if (!want || held_[i])
            continue;
        // A refused key is not marked as held, so the next Follow tries it again.
        switch (keys_.Take(b.Key, static_cast<int>(i))) {
        case KeyGrab::Taken:
            held_[i] = true;
            LogDebug(logcat::Shell, "global key: took " + Named(b));
            break;
        case KeyGrab::HeldElsewhere:
            if (!refused_[i])
                Log(logcat::Shell, "global key: " + Named(b) + " is held by another program; it stays that program's");
            refused_[i] = true;
            break;
        case KeyGrab::UnknownKey:
            // Named begins with "the key ", eight characters, so substr(8) leaves the key and its
            // setting for this sentence.
            if (!refused_[i])
                Log(logcat::Shell, "global key: this keyboard has no " + Named(b).substr(8) + "; check the setting");
            refused_[i] = true;
            break;
        case KeyGrab::Failed:
            if (!refused_[i])
                Log(logcat::Shell, "global key: " + Named(b) + " could not be taken");
            refused_[i] = true;
            break;
        }
    }
    if (first_) {
        first_ = false;
        std::string held;
        for (std::size_t i = 0; i < bindings_.size(); ++i)
            if (held_[i])
                held += (held.empty() ? "" : ", ") + bindings_[i].Key;
        Log(logcat::Shell, "global keys held: " + (held.empty() ? std::string("none") : held));
    }
}

void CPresenterKeys::Pressed(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= bindings_.size())
        return;
    const KeyBinding& b = bindings_[static_cast<std::size_t>(index)];
    // A press while the last one's action still runs (a redraw's pauses) is dropped: a remote
    // pressed twice must not start the second inside the first.
    if (running_) {
        Log(logcat::Shell, "global key: " + Named(b) + " pressed while the last press still runs; ignored");
        return;
    }
    LogDebug(logcat::Shell, "global key: " + Named(b) + " pressed");
    running_ = true;
    run_(b.Action);
    running_ = false;
    // The action itself may have changed the mode; following it here spares the wait for the next
    // tick.
    if (mode_() != followed_)
        Follow();
}

} // namespace brivanta
