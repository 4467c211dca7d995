#include "annotation/CDrawToolbarDlg.h"

#include "shell/CCorvantileApp.h"

#include <QCloseEvent>

namespace brivanta {

CDrawToolbarDlg::CDrawToolbarDlg() : QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    keepOnTop_.setObjectName(QStringLiteral("timer809"));
    watchdog_.setObjectName(QStringLiteral("timer1301"));
    reconnect_.setObjectName(QStringLiteral("timer4369"));
    reconnect_.setSingleShot(true);
}

bool CDrawToolbarDlg::Create() {
    // The toolbar starts hidden; its buttons, the mode start and the camera watchdog come
    // with the annotation and capture work.
    return true;
}

bool CDrawToolbarDlg::OnCommand(int) { return false; }

void CDrawToolbarDlg::KillTimers() {
    keepOnTop_.stop();
    watchdog_.stop();
    reconnect_.stop();
}

void CDrawToolbarDlg::StartReconnectTimer(int milliseconds) { reconnect_.start(milliseconds); }

PenSettings CDrawToolbarDlg::CurrentPenSettings(const PenSettings& fallback) const {
    return fallback;
}

void CDrawToolbarDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
    theApp.ExitWithoutAsking.store(true);
    theApp.ExitCommand();
}

} // namespace brivanta
