#include "app/shell/QVSessionActiveWatch.h"

#include "common/logging/ZPBackupProgressLogger.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <unistd.h>

namespace {
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}
} // namespace

QVSessionActiveWatch::QVSessionActiveWatch(QDBusConnection bus, QObject *parent)
    : QObject(parent), mBus(std::move(bus))
{
}

bool QVSessionActiveWatch::start()
{
    if (!mBus.isConnected()) {
        trace(QStringLiteral("No system bus: the engine link is not rebound on session switches"));
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSessionByPID"));
    call << quint32(::getpid());
    const QDBusReply<QDBusObjectPath> reply = mBus.call(call, QDBus::Block, 5000);
    if (!reply.isValid()) {
        trace(QStringLiteral("logind knows no session of this process (%1): the engine link is not rebound "
                             "on session switches")
                  .arg(reply.error().message()));
        return false;
    }
    mSessionPath = reply.value().path();
    mBus.connect(kLogind, QStringLiteral("/org/freedesktop/login1"),
                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"), this,
                 SLOT(prepareForShutdown(bool)));
    return mBus.connect(kLogind, mSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void QVSessionActiveWatch::sessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                    const QStringList &)
{
    if (interface != kSessionInterface || !changed.contains(QStringLiteral("Active")))
        return;
    if (changed.value(QStringLiteral("Active")).toBool())
        emit sessionBecameActive();
    else
        emit sessionResignedActive();
}

void QVSessionActiveWatch::prepareForShutdown(bool starting)
{
    if (starting)
        emit machineWillPowerOff();
}
