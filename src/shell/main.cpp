// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FreeMemory.h"
#include "platform/gst/CodeGeneratorGuard.h"
#include "platform/qt/QtLogging.h"
#include "platform/qt/TerminationSignals.h"
#include "shell/CCorvantileApp.h"

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before any thread exists: it may set an environment variable for the capture runtime.
    brivanta::AvoidCodeGeneratorOnFullDisk();
    brivanta::ReturnLargeBlocksWhenFreed();
    brivanta::MergeSmallBlocksWhenFreed();
    brivanta::ShareFewHeaps();
    // The toolkit names the windows' WM_CLASS after the application, by default the name it
    // was started by ("brivanta" through the link on PATH). A second start finds the running
    // copy's window by that class, so it must not depend on how either was started.
    QCoreApplication::setApplicationName(QStringLiteral("Brivanta"));
    // The windows, dialogs and the tray are X11 windows on a Wayland desktop too (XWayland's):
    // the window messages, the stacking and the pen-tip window are X11 calls on their ids.
    // Only the drawing over the screen, the pointer and the screenshots use the compositor's
    // own protocols there. A value the user set stays.
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    QApplication qapp(argc, argv);
    // The program lives in the tray and in a floating toolbar: closing a dialog never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    brivanta::FollowToolkitLoggingRules();
    // A kill, a logout or Ctrl+C ends the program in order, never with the pen's button left
    // pressed on the X server or the screen frozen under a canvas.
    const brivanta::TerminationSignals termination([](int signal) { brivanta::theApp.Terminate(signal); });

    std::vector<std::string> args(argv + 1, argv + argc);
    int code = 0;
    if (brivanta::theApp.InitInstance(args))
        code = QApplication::exec();
    const int exitCode = brivanta::theApp.ExitInstance();
    return code != 0 ? code : exitCode;
}
