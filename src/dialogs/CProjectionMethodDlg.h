#pragma once

#include "shell/CommandTarget.h"

#include <QDialog>

namespace brivanta {

/// The projection-method dialog (desktop or ceiling mounting). Created hidden at start-up; it
/// also serves the calibration as its prompt and notice window.
class CProjectionMethodDlg final : public QDialog, public CommandTarget {
    Q_OBJECT
public:
    CProjectionMethodDlg();

    /// Creates the dialog hidden; false when it could not be created.
    bool Create();

    bool OnCommand(int id) override;
};

} // namespace brivanta
