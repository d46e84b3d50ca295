#include "monitor/status/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, const QString &applicationName, QObject *parent)
    : QObject(parent), mBus(bus), mApplicationName(applicationName)
{
    if (!mBus.isConnected())
        return;
    mBus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    mBus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
}

int DesktopNotifier::notify(const QString &summary, const QString &body, int timeoutMs)
{
    const int handle = ++mNextHandle;
    if (!mBus.isConnected())
        return handle;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << mApplicationName << uint(0) << QString() << summary << body
         << QStringList{QStringLiteral("default"), tr("Open")} << QVariantMap() << timeoutMs;
    mOnScreen.insert(handle);
    const int cover = (timeoutMs > 0 ? std::min(timeoutMs, kLongestCoverMs) : kLongestCoverMs) + 1000;
    QTimer::singleShot(cover, this, [this, handle] { leftScreen(handle); });
    auto *watcher = new QDBusPendingCallWatcher(mBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, handle](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            leftScreen(handle);
            return;
        }
        mServiceIds.insert(handle, reply.value());
        if (mCloseWhenKnown.remove(handle))
            close(handle);
    });
    return handle;
}

void DesktopNotifier::close(int handle)
{
    leftScreen(handle);
    const auto id = mServiceIds.constFind(handle);
    if (id == mServiceIds.constEnd()) {
        if (handle > 0 && handle <= mNextHandle)
            mCloseWhenKnown.insert(handle);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << id.value();
    mBus.asyncCall(call);
    mServiceIds.erase(id);
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (action != QLatin1String("default"))
        return;
    for (auto it = mServiceIds.cbegin(); it != mServiceIds.cend(); ++it) {
        if (it.value() == id) {
            emit activated(it.key());
            return;
        }
    }
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    for (auto it = mServiceIds.begin(); it != mServiceIds.end(); ++it) {
        if (it.value() == id) {
            const int handle = it.key();
            mServiceIds.erase(it);
            leftScreen(handle);
            return;
        }
    }
}

void DesktopNotifier::leftScreen(int handle)
{
    if (mOnScreen.remove(handle) && mOnScreen.isEmpty())
        emit notesGone();
}
