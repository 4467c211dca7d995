// SPDX-License-Identifier: GPL-3.0-or-later
// The round trip of the remote control's mode switch: one connection to the session bus, the
// mode switched between pen and mouse N times; each call is answered once its toolbar action
// is over, and the Mode property is read back to check that the toolbar's state changed.
// Prints the median, the 90th percentile and the largest time in milliseconds.
//
//   brivanta-remote-roundtrip [N]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
QDBusMessage Method(const char* interface, const char* name) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.brivanta.Brivanta"),
                                          QStringLiteral("/org/brivanta/Brivanta"),
                                          QString::fromLatin1(interface), QString::fromLatin1(name));
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 40;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        const QString mode = i % 2 == 0 ? QStringLiteral("pen") : QStringLiteral("mouse");
        QDBusMessage call = Method("org.brivanta.Brivanta.Remote1", "SetMode");
        call << mode;
        QElapsedTimer t;
        t.start();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
        const double elapsed = static_cast<double>(t.nsecsElapsed()) / 1e6;
        if (reply.type() == QDBusMessage::ErrorMessage) {
            std::fprintf(stderr, "SetMode %s: %s\n", qPrintable(mode), qPrintable(reply.errorMessage()));
            return 1;
        }
        QDBusMessage get = Method("org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.brivanta.Brivanta.Remote1") << QStringLiteral("Mode");
        const QDBusMessage value = bus.call(get, QDBus::Block, 30000);
        const QString now = value.arguments().value(0).value<QDBusVariant>().variant().toString();
        if (now != mode) {
            std::fprintf(stderr, "after SetMode %s the mode is %s\n", qPrintable(mode), qPrintable(now));
            return 1;
        }
        if (std::getenv("ROUNDTRIP_EACH"))
            std::fprintf(stderr, "%s %.2f\n", qPrintable(mode), elapsed);
        ms.push_back(elapsed);
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
    std::printf("SetMode round trip over %d calls: median %.2f ms, p90 %.2f ms, max %.2f ms\n", n, at(0.5),
                at(0.9), ms.back());
    return 0;
}
