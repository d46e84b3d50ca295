#include "engine/shell/OlderControllerRoutines.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/CurrentJobsFile.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/GetPID.h"
#include "engine/scheduler/QuarvelSchedulerController.h"

#include <QFile>
#include <QFileInfo>

namespace OlderControllerRoutines {

namespace {

const QString kShowProgress = QStringLiteral("ShowProgressForScheduledJob");

QString configured(const char *key)
{
    return StandardPath::standardize(ZPLocalizedString(QString::fromLatin1(key)));
}

void dedupTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(text, true);
}

} // namespace

bool hideShowProgress(const std::function<void()> &closeProgressWindow)
{
    const QString path = configured("DeamonPreferencePath");
    QVariantMap preferences = PropertyList::readDictionary(path);
    preferences.insert(kShowProgress, false);
    const bool written = !path.isEmpty() && PropertyList::write(path, preferences);
    if (closeProgressWindow)
        closeProgressWindow();
    return written;
}

bool showProgressForScheduledJobs()
{
    const QString path = configured("DeamonPreferencePath");
    if (path.isEmpty())
        return false;
    QVariantMap preferences = PropertyList::readDictionary(path);
    if (preferences.value(kShowProgress).toBool())
        return false;
    preferences.insert(kShowProgress, true);
    return PropertyList::write(path, preferences);
}

bool checkForShowProgress(const QString &profile, bool legacyBackupRunning,
                          const std::function<void()> &closeProgressWindow)
{
    // The request and the state are the profile's files, where the monitor writes them.
    QuarvelSchedulerController::takeProgressRequest(profile);
    const QString path = configured("DeamonPreferencePath");
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const QByteArray state = QuarvelSchedulerController::schedulerState(profile);
    const QVariant show = PropertyList::readDictionary(path).value(kShowProgress);
    if (show.isValid() && !show.toBool()) {
        if (closeProgressWindow)
            closeProgressWindow();
        return false;
    }
    return show.toBool() && state != "0" && legacyBackupRunning;
}

int engineProcessCount(const QString &user)
{
    return processIDsForUserName(QStringLiteral("ZazivurAvevez"), user);
}

bool anotherEngineRuns(const QString &consoleUser)
{
    if (!consoleUser.isEmpty() && consoleUser != QLatin1String("root") && engineProcessCount(consoleUser) > 0)
        return true;
    return engineProcessCount(QStringLiteral("root")) >= 2;
}

void stopLocalBackupAndStartOnlineBackup(const QString &account, const QString &profile, const SwitchServices &services)
{
    dedupTrace(QStringLiteral("stopLocalBackupAndStartOnlineBackup  \n"));
    const QVariantMap jobs = CurrentJobsFile::legacyJobsForUser(account);
    dedupTrace(ZPLoggerSupport::stringWithFormat(QStringLiteral("jobDic %@  \n"), {jobs}));
    if (jobs.value(QStringLiteral("IntLocalBackup")).toString() == profile && services.checkForBackup) {
        const QVariantMap stop{{QStringLiteral("JobType"), QStringLiteral("IntLocalBackup")},
                               {QStringLiteral("Profile"), profile},
                               {QStringLiteral("State"), QStringLiteral("Stop")},
                               {QStringLiteral("UserName"), account}};
        dedupTrace(ZPLoggerSupport::stringWithFormat(QStringLiteral("checkForBackup %@  \n"), {stop}));
        services.checkForBackup(stop);
    }
    const int type = services.runningScheduledBackupType ? services.runningScheduledBackupType(account, profile) : -1;
    if ((type == 0 || type == 2) && services.dropScheduledAndCancel)
        services.dropScheduledAndCancel(account, profile);
    if (!services.later || !services.checkForBackup)
        return;
    const auto checkForBackup = services.checkForBackup;
    services.later(std::chrono::seconds(20), [checkForBackup, account, profile] {
        checkForBackup({{QStringLiteral("JobType"), QStringLiteral("IntBackup")},
                        {QStringLiteral("Profile"), profile},
                        {QStringLiteral("State"), QStringLiteral("Start")},
                        {QStringLiteral("RestartBackUp"), QStringLiteral("IntBackup")},
                        {QStringLiteral("UserName"), account}});
    });
}

} // namespace OlderControllerRoutines
