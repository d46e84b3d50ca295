#include "engine/shell/QuarvelApplicationScripting.h"

#include "engine/shell/QuarvelApplication.h"
#include "common/platform/TcpPeerCredentials.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/account/ZPUtility.h"

#include <QDBusConnectionInterface>
#include <QDBusError>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, false);
}

} // namespace

QuarvelApplicationScripting::QuarvelApplicationScripting(QuarvelApplication *application, QObject *parent)
    : QObject(parent), mApplication(application)
{
}

bool QuarvelApplicationScripting::registerOn(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        trace(QStringLiteral("No D-Bus connection for the scripting commands: %1")
                  .arg(bus.lastError().message()));
        return false;
    }
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportScriptableSlots)) {
        trace(QStringLiteral("Could not publish the scripting commands on D-Bus"));
        return false;
    }
    if (!bus.registerService(QString::fromLatin1(kServiceName))) {
        trace(QStringLiteral("Could not take the D-Bus name %1: %2")
                  .arg(QString::fromLatin1(kServiceName), bus.lastError().message()));
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    return true;
}

bool QuarvelApplicationScripting::callerMayCommand()
{
    if (!calledFromDBus())
        return true;
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid()) {
        if (uid.value() == 0)
            return true;
        const auto console = TcpPeerCredentials::uidForUserName(ZPUtility::currentConsoleUserName());
        if (console && *console == uid.value())
            return true;
    }
    trace(
        QStringLiteral("Refused scripting command %1 from %2").arg(message().member(), message().service()));
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only root and the console user may do this"));
    return false;
}

void QuarvelApplicationScripting::CancelBackup()
{
    if (callerMayCommand() && mApplication)
        mApplication->handleCancelBackupCommand(QVariant::fromValue(message()));
}

void QuarvelApplicationScripting::ShowProgress()
{
    if (callerMayCommand() && mApplication)
        mApplication->handleShowProgressCommand(QVariant::fromValue(message()));
}
