// Report support of the controller: the account notification for the monitor, the session log's
// tail and the upgrade-token request.

#include "common/categories/ZephaneExtension.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ScriptURLConnection.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/ReportSupport.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QFileInfo>
#include <QUrl>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

} // namespace

QVariantMap ZazivurAvevezController::notificationInfoForMessage(const QString &message) const
{
    const QVariantMap quota = getQuotaDetails();
    const QString profile = applicationFileConsoleUser();
    const QList<ReportSupport::ScheduledJob> jobs =
        ReportSupport::scheduledJobs(QuarvelScheduleFile::pathForProfile(profile), profile);
    const auto current = gCurrentSchedule();
    return ReportSupport::notificationInfo(message, quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble(),
                                           quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble(), jobs,
                                           current ? current->quarvelUserName() : QString(),
                                           QDateTime::currentDateTime());
}

QString ZazivurAvevezController::getDaemonLogFile() const
{
    return ZPLogger::getUTT8StringFromFile(mSessionFilePath());
}

void ZazivurAvevezController::upgradeAccount()
{
    if (!DomainResponseHandler::isValidResponse()) {
        trace(QStringLiteral("Proxy Failure:updagrade account failed"));
        return;
    }
    const QVariantMap details = getActiveUserDetails();
    const QString user = details.value(QStringLiteral("QuarvelUsername")).toString();
    const QString stored = details.value(details.value(QStringLiteral("isVorn")).toBool()
                                             ? QStringLiteral("Password")
                                             : QStringLiteral("QuarvelPassword"))
                               .toString();
    if (user.isEmpty()) {
        trace(QStringLiteral("No signed-in account to upgrade"));
        return;
    }
    const auto escaped = [](const QString &value) {
        return stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
    };
    const QString body = QStringLiteral("uid=%1&pwd=%2&op_type=upgrade")
                             .arg(escaped(user), escaped(stored.isEmpty() ? QString() : decryptedString(stored)));
    QUrl url(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    url.setPath(QStringLiteral("/quarvel/desktop/getToken"));
    setGetAccessTokenConnection(setupConnectionForURL(url.toString(), body, QStringLiteral("0")));
}

void ZazivurAvevezController::showDesktopNotification(const QString &message)
{
    if (isConsoleUserNameNIL() || mISCDPBackupRunning())
        return;
    sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
                          {QStringLiteral("data"), notificationInfoForMessage(message)}},
                         1, getConsoleUserName());
}

void ZazivurAvevezController::changeRestoreLocationPermission()
{
    if (isConsoleUserNameNIL())
        return;
    const QString console = getConsoleUserName();
    const QStringList selected = mAllSelectedPaths();
    setMAllSelectedPaths({});
    // Restored items land in the restore folder under their own names.
    QStringList names;
    for (const QString &path : selected) {
        const QString name = QFileInfo(path).fileName();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    changeRestoreLocationPermissionForFiles(names, console, gQuarvelUserName());
}
