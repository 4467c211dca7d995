// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/GlobalKeys.h"
#include "shell/PresenterKeys.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace brivanta {

/// The presenter remote's keys of the running program: each binding's key is held while its
/// mode wants it (KeyWanted) and given back otherwise, and a press runs the binding's action
/// on the user-interface thread. A key that another program holds stays that program's: it
/// is said once in the log, and tried again only when the mode changes.
class CPresenterKeys final : public QObject {
    Q_OBJECT
public:
    /// `keys` must outlive this object; `mode` tells the mode the keys are held for; `run`
    /// does an action.
    CPresenterKeys(GlobalKeys& keys, std::vector<KeyBinding> bindings, std::function<TrackingMode()> mode,
                   std::function<void(KeyAction)> run);
    /// Gives every held key back.
    ~CPresenterKeys() override;

private:
    /// Takes or gives back the keys for the mode selected now.
    void Follow();
    void Pressed(int index);

    GlobalKeys& keys_;
    std::vector<KeyBinding> bindings_;
    std::function<TrackingMode()> mode_;
    std::function<void(KeyAction)> run_;
    std::vector<bool> held_;
    std::vector<bool> refused_; // said once in the log
    TrackingMode followed_ = TrackingMode::Mouse;
    bool first_ = true;
    bool running_ = false; // an action runs (its pauses run the event loop)
    QTimer poll_;
};

} // namespace brivanta
