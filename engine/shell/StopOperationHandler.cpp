#include "engine/shell/StopOperationHandler.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/shell/ZazivurAvevezController.h"

namespace {

constexpr long kClientTag = 100;
constexpr long kMonitorTag = 48;

void appInterfaceTrace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(line, true);
}

QString text(const QVariantMap &data, const char *key)
{
    return data.value(QString::fromLatin1(key)).toString();
}

} // namespace

StopOperationHandler::StopOperationHandler(ZazivurAvevezController &controller) : mController(controller) {}

QVariantMap StopOperationHandler::fullDiskAccessAnswer(const QString &type) const
{
    appInterfaceTrace(QStringLiteral("Recived FullDiskAccess message in Daemon"));
    const QVariantMap message{{QStringLiteral("type"), type},
                              {QStringLiteral("data"),
                               QVariantMap{{QStringLiteral("IsDaemonFullDiskAccess"), QStringLiteral("YES")}}}};
    appInterfaceTrace(QStringLiteral("Sent FullDiskAccess message Daemon to Drive"));
    return message;
}

void StopOperationHandler::CheckFullDiskAccessPermissionOfDaemon(const QVariantMap &data)
{
    const QString profile = text(data, "profileName");
    const QString user = text(data, "quarvelUserName");
    const QVariantMap message = fullDiskAccessAnswer(QStringLiteral("FullDiskAccessCheck"));
    mController.sendTCPToClientSpecifiedProfileWithData(message, kClientTag, profile, user);
    const QString console = mController.getConsoleUserName();
    if (!console.isEmpty() && console != profile)
        mController.sendTCPToClientSpecifiedProfileWithData(message, kClientTag, console, user);
}

void StopOperationHandler::senndFDAMessageToMonitor(const QVariantMap &data)
{
    const QVariantMap message = fullDiskAccessAnswer(QStringLiteral("FDAMessage"));
    mController.sendTCPToClientSpecifiedProfileWithData(message, kClientTag, text(data, "profileName"),
                                                        text(data, "quarvelUserName"));
    mController.sendDataTagToProfile(message, kMonitorTag, QString());
}

QStringList StopOperationHandler::getProfileListForUser(const QString &user) const
{
    QStringList profiles;
    for (const QString &profile : mController.homeDirProfile()) {
        const QVariantMap login = ProfileFiles::readDictionary(ZPUtility::pathForApplicationFile(profile), profile);
        const QString named = login.value(QStringLiteral("QuarvelUsername"), login.value(QStringLiteral("Username")))
                                  .toString();
        if (!user.isEmpty() && named == user && !profiles.contains(profile))
            profiles.append(profile);
    }
    return profiles;
}

void StopOperationHandler::stopSyncForUser(const QString &user, const QString &profile)
{
    for (const QString &other : getProfileListForUser(user)) {
        if (other == profile)
            continue;
        mController.sendTCPToClientSpecifiedProfileWithData(
            {{QStringLiteral("type"), QStringLiteral("StopSyncOnLogout")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("UserName"), user}, {QStringLiteral("Profile"), other}}}},
            kClientTag, other, user);
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("StopSync message sent to App on machine Delete from User : %1 profile: %2").arg(user, other),
            true);
    }
}
