#include "dialogs/CProjectionMethodDlg.h"

namespace brivanta {

CProjectionMethodDlg::CProjectionMethodDlg() : QDialog(nullptr) {
    setWindowTitle(QStringLiteral("Projection Method"));
}

bool CProjectionMethodDlg::Create() {
    winId();
    return true;
}

bool CProjectionMethodDlg::OnCommand(int) { return false; }

} // namespace brivanta
