#include "platform/gst/CodeGeneratorGuard.h"
#include "platform/qt/QtLogging.h"
#include "shell/CCorvantileApp.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before any thread exists: it may set an environment variable for the capture runtime.
    brivanta::AvoidCodeGeneratorOnFullDisk();
    QApplication qapp(argc, argv);
    // The program lives in the tray and in a floating toolbar: closing a dialog never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    brivanta::FollowToolkitLoggingRules();

    std::vector<std::string> args(argv + 1, argv + argc);
    int code = 0;
    if (brivanta::theApp.InitInstance(args))
        code = QApplication::exec();
    const int exitCode = brivanta::theApp.ExitInstance();
    return code != 0 ? code : exitCode;
}
