// What the older per-job transfer path asks of the controller: the quota readers (its quota checks
// write the job's account's file through the listing's writer), the schedule dates, the operation
// status of a finished job, proxy credentials and the hidden-file choice.

#include "engine/foundation/ProfileFiles.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/foundation/ScheduleNextRun.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/ProxyController.h"
#include "common/platform/PlistValue.h"
#include "engine/scheduler/QuarvelSchedulerController.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/LegacyJobOutcome.h"
#include "engine/shell/ZazivurAvevezController.h"

QVariantMap ZazivurAvevezController::getQuotaDetails() const
{
    QString account = gQuarvelUserName();
    if (const auto schedule = gCurrentSchedule(); schedule && !schedule->quarvelUserName().isEmpty())
        account = schedule->quarvelUserName();
    if (mISCDPBackupRunning())
        account = guserName();
    return getQuotaDetailsForUser(account);
}

QVariantMap ZazivurAvevezController::getQuotaDetailsForUser(const QString &user) const
{
    // One reading of the quota file for the controller and the listing's quota checks.
    return ProfileQuotaFiles::getQuotaDetailsForUser(user);
}

QVariantMap ZazivurAvevezController::getQuotaDetailsOfNextScheduledUser(const QVariant &) const
{
    return getQuotaDetailsForUser(gQuarvelUserName());
}

namespace {

// An account's dictionary of the console user's application defaults.
QVariantMap accountDefaults(const ZazivurAvevezController &controller, const QString &account)
{
    constexpr int kApplicationDefaultsCode = EngineFile::ApplicationUserDefault;
    const QString path = pathForApplicationFile(controller, kApplicationDefaultsCode);
    const QVariantMap defaults =
        path.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(path, controller.getConsoleUserName());
    return defaults.value(account).toMap();
}

// The current account's.
QVariantMap accountDefaults(const ZazivurAvevezController &controller)
{
    return accountDefaults(controller, controller.gQuarvelUserName());
}

} // namespace

bool ZazivurAvevezController::isProxyEnabled(QString *userName, QString *password) const
{
    const auto credentials = ProxyController::wrapperCredentials();
    if (!credentials)
        return false;
    if (userName)
        *userName = credentials->userName;
    if (password)
        *password = credentials->password;
    return true;
}

bool ZazivurAvevezController::EnableExcludeHiddenFiles(const QString &account) const
{
    // A missing file, dictionary or key means hidden files are backed up.
    return !account.isEmpty() &&
           PlistValue::boolValue(accountDefaults(*this, account).value(QStringLiteral("enableExcludeHiddenFilesKey")));
}

int ZazivurAvevezController::FindOperationStatus() const
{
    const QVariant allowed = accountDefaults(*this).value(QStringLiteral("NotifyFaiulreValue"));
    return LegacyJobOutcome::findOperationStatus(mFailureCount(), mSuccessCount(), isConnectionError(),
                                                 allowed.isValid() ? allowed.toInt() : 5);
}
