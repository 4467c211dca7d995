// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/TrayBackendQt.h"

#include "platform/Log.h"
#include "platform/qt/IconFile.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QWidget>

#include <cstring>

namespace brivanta {

// QSystemTrayIcon only reports "Context" for the right button, and its XEmbed icon window
// reports it on the press. A tray menu opens on the release, as users of this program
// know it, so the pointer's messages are taken from the icon window's own mouse events:
//   press / release / double click of the left, right and middle buttons -> the matching
//   TrayMessage; a move -> MouseMove.
// Where no such window exists (a StatusNotifier host over D-Bus), the activation reasons
// stand in: Context -> RightButtonUp, Trigger -> LeftButtonUp, DoubleClick ->
// LeftButtonDoubleClick, MiddleClick -> MiddleButtonUp.
class TrayBackendQt::PointerWatch final : public QObject {
public:
    explicit PointerWatch(TrayBackendQt& owner) : owner_(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove)
            return false;
        if (!watched->isWidgetType() ||
            std::strcmp(watched->metaObject()->className(), "QSystemTrayIconSys") != 0)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseMove) {
            owner_.Post(TrayMessage::MouseMove);
            return false;
        }
        owner_.sawButtons_ = true;
        const std::optional<TrayMessage> message = Translate(type, mouse->button());
        if (message)
            owner_.Post(*message);
        return false;
    }

private:
    static std::optional<TrayMessage> Translate(QEvent::Type type, Qt::MouseButton button) {
        const bool press = type == QEvent::MouseButtonPress;
        const bool release = type == QEvent::MouseButtonRelease;
        switch (button) {
        case Qt::LeftButton:
            return press     ? TrayMessage::LeftButtonDown
                   : release ? TrayMessage::LeftButtonUp
                             : TrayMessage::LeftButtonDoubleClick;
        case Qt::RightButton:
            if (press || release)
                return press ? TrayMessage::RightButtonDown : TrayMessage::RightButtonUp;
            return std::nullopt;
        case Qt::MiddleButton:
            if (press || release)
                return press ? TrayMessage::MiddleButtonDown : TrayMessage::MiddleButtonUp;
            return std::nullopt;
        default:
            return std::nullopt;
        }
    }

    TrayBackendQt& owner_;
};

namespace {

// The toolkit talks to a StatusNotifier host over D-Bus, instead of embedding an icon
// window, when the session bus has a watcher: such a host asks for the menu itself and never
// reports the right button.
bool SessionHasStatusNotifierWatcher() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

} // namespace

TrayBackendQt::TrayBackendQt()
    : tray_(std::make_unique<QSystemTrayIcon>()), watch_(std::make_unique<PointerWatch>(*this)),
      statusNotifier_(SessionHasStatusNotifierWatcher()) {
    if (statusNotifier_)
        Log(logcat::Platform, "the notification area is a StatusNotifier host: it shows the menu itself");
    qApp->installEventFilter(watch_.get());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, watch_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (sawButtons_)
                             return;
                         switch (reason) {
                         case QSystemTrayIcon::Context:
                             Post(TrayMessage::RightButtonUp);
                             break;
                         case QSystemTrayIcon::Trigger:
                             Post(TrayMessage::LeftButtonUp);
                             break;
                         case QSystemTrayIcon::DoubleClick:
                             Post(TrayMessage::LeftButtonDoubleClick);
                             break;
                         case QSystemTrayIcon::MiddleClick:
                             Post(TrayMessage::MiddleButtonUp);
                             break;
                         default:
                             break;
                         }
                     });
}

TrayBackendQt::~TrayBackendQt() {
    if (qApp)
        qApp->removeEventFilter(watch_.get());
    tray_->hide();
}

std::optional<TrayIconHandle> TrayBackendQt::LoadIconFile(const std::string& path) {
    QIcon icon = brivanta::LoadIconFile(path);
    if (icon.isNull())
        return std::nullopt;
    icons_.push_back(std::move(icon));
    return static_cast<TrayIconHandle>(icons_.size());
}

QString PlainToolTip(std::string_view tip) {
    return Qt::convertFromPlainText(QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size())),
                                    Qt::WhiteSpaceNormal);
}

bool TrayBackendQt::Notify(TrayOperation operation, int, TrayIconHandle icon,
                           std::string_view tip) {
    if (operation == TrayOperation::Delete) {
        tray_->hide();
        Log(logcat::Platform, "tray icon removed");
        return true;
    }
    if (icon == 0 || icon > icons_.size())
        return false;
    tray_->setIcon(icons_[icon - 1]);
    // A StatusNotifier host shows the tooltip's title as plain text already; an embedded icon
    // renders it through the toolkit, which would take markup for rich text.
    tray_->setToolTip(statusNotifier_ ? QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size()))
                                      : PlainToolTip(tip));
    if (operation == TrayOperation::Add)
        tray_->show();
    const bool host = QSystemTrayIcon::isSystemTrayAvailable();
    Log(logcat::Platform, std::string(host ? "tray icon " : "no notification area: tray icon not shown ") +
                              std::to_string(icon) + ": " + std::string(tip));
    return host;
}

bool TrayBackendQt::HostPresent() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayBackendQt::ExportMenu(const PopupMenu& menu, ExportedMenuHandlers handlers) {
    if (!statusNotifier_)
        return;
    exportedHandlers_ = std::move(handlers);
    exported_ = std::make_unique<QMenu>();
    exported_->setObjectName(QStringLiteral("TrayMenu"));
    std::string shown;
    for (const PopupMenuItem& item : menu.Items) {
        if (!shown.empty())
            shown += " | ";
        if (item.Separator()) {
            exported_->addSeparator();
            shown += "-";
            continue;
        }
        QAction* action = exported_->addAction(QString::fromStdString(item.Text));
        const int command = item.Command;
        // Queued: the command runs once the host's menu is gone, as a posted command would.
        QObject::connect(action, &QAction::triggered, watch_.get(), [this, command] {
            QMetaObject::invokeMethod(
                watch_.get(),
                [this, command] {
                    if (exportedHandlers_.Chosen)
                        exportedHandlers_.Chosen(command);
                },
                Qt::QueuedConnection);
        });
        shown += item.Text;
    }
    QObject::connect(exported_.get(), &QMenu::aboutToShow, watch_.get(), [this, shown] {
        const bool open = !exportedHandlers_.Opening || exportedHandlers_.Opening();
        for (QAction* action : exported_->actions())
            action->setEnabled(open);
        Log(logcat::Platform, "tray menu: " + shown);
    });
    QObject::connect(exported_.get(), &QMenu::aboutToHide, watch_.get(), [this] {
        if (exportedHandlers_.Closed)
            exportedHandlers_.Closed();
    });
    tray_->setContextMenu(exported_.get());
}

void TrayBackendQt::SetMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }

void TrayBackendQt::Post(TrayMessage message) {
    // Delivered after the event that caused it, as the host's callback message would be:
    // the menu's own event loop must not run inside the icon window's mouse handler.
    QMetaObject::invokeMethod(
        watch_.get(),
        [this, message] {
            if (handler_)
                handler_(0, message);
        },
        Qt::QueuedConnection);
}

std::optional<int> TrayBackendQt::TrackPopupMenu(const PopupMenu& menu) {
    QMenu popup;
    popup.setObjectName(QStringLiteral("TrayMenu"));
    std::string shown;
    for (const PopupMenuItem& item : menu.Items) {
        if (!shown.empty())
            shown += " | ";
        if (item.Separator()) {
            popup.addSeparator();
            shown += "-";
            continue;
        }
        QAction* action = popup.addAction(QString::fromStdString(item.Text));
        action->setData(item.Command);
        shown += item.Text;
    }
    Log(logcat::Platform, "tray menu: " + shown);
    // The menu grabs the pointer and keyboard itself, so a click elsewhere closes it; the
    // owner window need not be brought to the front first.
    const QAction* chosen = popup.exec(QCursor::pos());
    if (!chosen)
        return std::nullopt;
    return chosen->data().toInt();
}

} // namespace brivanta
