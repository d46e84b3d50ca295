#pragma once

#include "tests/support/PrivateBus.h"

#include <QDir>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>

namespace monitortest {

// A private session bus with a desktop settings portal on it that sends "SettingChanged" when the
// test changes a setting.
class FakeSettingsPortal : public QDBusVirtualObject {
public:
    // False when no dbus-daemon can be started (the caller skips).
    bool start()
    {
        if (!mDaemon.start() || (mAddress = mDaemon.address()).isEmpty())
            return false;
        mBus = QDBusConnection::connectToBus(mAddress, QStringLiteral("settings-portal"));
        return mBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) &&
               mBus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this);
    }
    ~FakeSettingsPortal() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("settings-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-client"));
        mDaemon.stop();
    }
    QDBusConnection clientBus() const
    {
        return QDBusConnection::connectToBus(mAddress, QStringLiteral("portal-client"));
    }

    void change(const QString &nameSpace, const QString &key, const QVariant &value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        mBus.send(signal);
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return false; }

private:
    PrivateBus mDaemon;
    QString mAddress;
    QDBusConnection mBus{QStringLiteral("none")};
};

} // namespace monitortest
