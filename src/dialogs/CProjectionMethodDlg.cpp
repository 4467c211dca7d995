#include "dialogs/CProjectionMethodDlg.h"

namespace brivanta {

CProjectionMethodDlg::CProjectionMethodDlg() : QDialog(nullptr) {}

bool CProjectionMethodDlg::Create() {
    winId();
    return true;
}

bool CProjectionMethodDlg::OnCommand(int) { return false; }

} // namespace brivanta
