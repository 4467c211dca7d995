// SPDX-License-Identifier: GPL-3.0-or-later
// A tool window made as the toolbar makes it (its flags, shown without taking the focus), on
// the X server of DISPLAY: a red area with one button at LEFT,TOP of WIDTHxHEIGHT, which
// prints "window ID" (its X window, in decimal) and "shown" once shown. A press on
// the button prints "clicked"; with "dialog" it then opens a blue modal dialog of the tool
// window, which prints "dialog shown", stays for three seconds and prints "dialog closed".
//   ToolWindowProbe WIDTHxHEIGHT+LEFT+TOP [dialog]
#include "platform/qt/ToolWindowFlags.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Say(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int w = 0, h = 0, x = 0, y = 0;
    if (argc < 2 || std::sscanf(argv[1], "%dx%d+%d+%d", &w, &h, &x, &y) != 4)
        return 2;
    const bool withDialog = argc > 2 && std::strcmp(argv[2], "dialog") == 0;
    QDialog tool(nullptr, brivanta::ToolWindowFlags(true));
    tool.setAttribute(Qt::WA_ShowWithoutActivating);
    tool.setFocusPolicy(Qt::NoFocus);
    tool.setStyleSheet(QStringLiteral("QDialog, QPushButton { background: rgb(255, 0, 0); border: none; }"));
    auto* button = new QPushButton(&tool);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(0, 0, w, h);
    QObject::connect(button, &QPushButton::clicked, [&] {
        Say("clicked");
        if (!withDialog)
            return;
        QDialog dialog(&tool);
        dialog.setStyleSheet(QStringLiteral("QDialog { background: rgb(0, 0, 255); }"));
        dialog.resize(300, 200);
        QTimer::singleShot(300, &dialog, [] { Say("dialog shown"); });
        QTimer::singleShot(3000, &dialog, &QDialog::accept);
        dialog.exec();
        Say("dialog closed");
    });
    tool.setGeometry(x, y, w, h);
    tool.show();
    QTimer::singleShot(300, [&tool] {
        Say(("window " + std::to_string(tool.winId())).c_str());
        Say("shown");
    });
    return app.exec();
}
