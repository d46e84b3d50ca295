// Support operations of the engine controller: the console user, the account's private key and the
// key file of the transfer engine, stray tunnels, sleep and wake, notification details, the
// application folder's permissions and the bookkeeping of the older per-job transfer path.

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/AccountKeyChecks.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "engine/scheduler/QuarvelSchedulerController.h"
#include "engine/shell/ControllerRoutines.h"
#include "engine/shell/ControllerSupport.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/legacy/LegacyEngineRunner.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <cmath>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, true);
}

const QString kQuotaText = QStringLiteral(
    "You have exceeded the allocated quota limit. For further backups you have to upgrade your account.");

bool isStoreConsoleUser(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String("loginwindow");
}

int gNarrowFailures = 0;
QStringList gSetIdCleared;

// Takes write permission from group and others; owners stay as they are, links are left alone. An
// entry that needs narrowing loses its set-id bits too: the engine's unit forbids setting them
// (a chmod that keeps one fails), and a set-id file others could write was never safe to keep.
// An entry that needs no narrowing is not touched, set-id bits and all.
int narrowEntry(const char *path, const struct stat *st, int flag, struct FTW *)
{
    if (flag == FTW_SL || flag == FTW_SLN || (st->st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return 0;
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK |
                                    (flag == FTW_D || flag == FTW_DP ? O_DIRECTORY : 0));
    if (fd < 0) {
        ++gNarrowFailures;
        return 0;
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_ino != st->st_ino || now.st_dev != st->st_dev) {
        ++gNarrowFailures;
    } else {
        const mode_t narrowed = now.st_mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH | S_ISUID | S_ISGID);
        if (::fchmod(fd, narrowed) != 0)
            ++gNarrowFailures;
        else if ((now.st_mode & (S_ISUID | S_ISGID)) != 0)
            gSetIdCleared.append(QStringLiteral("%1 (%2 -> %3)")
                                     .arg(QFile::decodeName(path))
                                     .arg(now.st_mode & 07777, 4, 8, QLatin1Char('0'))
                                     .arg(narrowed, 4, 8, QLatin1Char('0')));
    }
    ::close(fd);
    return 0;
}

bool narrowTree(const QString &root)
{
    struct stat st {};
    if (root.isEmpty() || ::lstat(QFile::encodeName(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    static std::mutex walkLock; // nftw's call-back has no context argument
    std::lock_guard lock(walkLock);
    gNarrowFailures = 0;
    gSetIdCleared.clear();
    const bool walked = ::nftw(QFile::encodeName(root).constData(), narrowEntry, 32, FTW_PHYS | FTW_MOUNT) == 0;
    for (const QString &entry : std::as_const(gSetIdCleared))
        trace(QStringLiteral("Set-id bits cleared while narrowing %1: the engine may not keep them").arg(entry));
    gSetIdCleared.clear();
    return walked && gNarrowFailures == 0;
}

// The one handler of "SetPermisson", over the controller.
class ControllerSupportHandler : public ControllerSupport {
public:
    explicit ControllerSupportHandler(ZazivurAvevezController &controller) : mController(controller) {}
    void setPermission() override { mController.setPermission(); }

private:
    ZazivurAvevezController &mController;
};

} // namespace

// ---- Console user ----

bool ZazivurAvevezController::isConsoleUserNameNIL() const
{
    return !isStoreConsoleUser(ZPUtility::currentConsoleUserName());
}

QString ZazivurAvevezController::currentUserName() const
{
    return mConsoleUserName();
}

QString ZazivurAvevezController::getConsoleUserNameForLogoff()
{
    const QString console = ZPUtility::currentConsoleUserName();
    if (isStoreConsoleUser(console)) {
        setMConsoleUserName(console);
        return console;
    }
    return ZPUtility::lastConsoleUserName();
}

QString ZazivurAvevezController::getConsoleUserPath() const
{
    const QString console = ZPUtility::currentConsoleUserName();
    if (!console.isEmpty()) {
        const QString home = SystemLocations::homeDirectoryForProfile(console);
        if (!home.isEmpty())
            return home;
    }
    // The home folder the scheduler last noted for the console user.
    return ControllerRoutines::userHomeDirectory();
}

// ---- Private key ----

QString ZazivurAvevezController::privateKeyValueForUser(const QString &user)
{
    // The marker is the profile's: one signed in with the account keeps it in its own folder.
    const bool marked = AccountKeyChecks::keyMarked(user);
    setMEncoded(marked);
    return ZPUtility::privateKeyEncodedStringForUser(user, marked);
}

// ---- Start-up and system hooks ----

int ZazivurAvevezController::cleanExecutables()
{
    const QString program = pathForApplicationFile(*this, EngineFile::SchedulerSTunnelPath);
    const QString configuration = pathForApplicationFile(*this, EngineFile::SchedulerSTunnelConfName);
    if (program.isEmpty() || configuration.isEmpty())
        return 0;
    const QString canonicalProgram = QFileInfo(program).canonicalFilePath();
    int stopped = 0;
    for (const qint64 pid : ProcessTable::processIds()) {
        if (pid == ::getpid() || !ProcessTable::isStartedByThisProgram(pid))
            continue;
        const auto process = ProcessTable::entry(pid);
        if (!process || process->uid != ::geteuid() || process->arguments.size() != 2 ||
            process->arguments.at(1) != configuration)
            continue;
        const bool sameProgram = process->arguments.at(0) == program ||
                                 (!canonicalProgram.isEmpty() &&
                                  QFileInfo(process->executable).canonicalFilePath() == canonicalProgram);
        if (sameProgram && ::kill(pid_t(pid), SIGKILL) == 0)
            ++stopped;
    }
    return stopped;
}

void ZazivurAvevezController::sleepEventHandler()
{
    QuarvelCoreOperationsCoordinator::sharedCoordinator()->manageSystemSleepForCoreOperationsForNotification(
        QuarvelCoreOperationsCoordinator::kWillSleepNotification);
}

void ZazivurAvevezController::wakeEventHandler()
{
    QuarvelCoreOperationsCoordinator::sharedCoordinator()->manageSystemSleepForCoreOperationsForNotification(
        QuarvelCoreOperationsCoordinator::kDidWakeNotification);
}

QVariantMap ZazivurAvevezController::getActiveUserDetails() const
{
    QByteArray bytes;
    if (ZPLoggerSupport::readWholeFile(
            pathForApplicationFile(*this, EngineFile::LastUserLoginDetailsFilePath), &bytes) !=
        ZPLoggerSupport::ReadResult::Read)
        return {};
    return PropertyList::fromData(bytes).toMap();
}

// ---- Reports and client requests ----

QVariantMap ZazivurAvevezController::constructDetailsforDesktopNotificationWindowForUser(const QString &user)
{
    const auto hooks = legacyJobHooks();
    if (!hooks)
        trace(QStringLiteral("No plan details for the desktop notification of %1").arg(user));
    const QVariantMap quota = getQuotaDetailsForUser(user);
    const double used = quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble();
    const double total = quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble();
    const auto bytes = [](double megabytes) {
        return std::optional<quint64>(megabytes > 0 ? quint64(megabytes * 1024 * 1024) : 0);
    };
    // Without a total quota there is no share of it to show.
    const qint64 percentage = total > 0 ? qint64(std::trunc(used * 100 / total)) : 0;

    QVariantMap details{
        {QStringLiteral("Username"), user},
        {QStringLiteral("UsedQuota"), ZPUtility::quotaUsedFormatedSizeAsString(bytes(used))},
        {QStringLiteral("TotalQuota"), ZPUtility::quotaUsedFormatedSizeAsString(bytes(total))},
        {QStringLiteral("PercentageQuota"), QString::number(percentage)},
    };
    setMIsBusinessUser(false);
    if (hooks) {
        const LegacyJobHooks::AccountPlan plan = hooks->accountPlanForUser(user);
        setMIsBusinessUser(plan.business);
        if (!plan.business && plan.personal)
            setMIsPersonalUser(true);
    }
    if (mIsBusinessUser())
        details.insert(QStringLiteral("AccountType"), QStringLiteral("Business"));
    else if (mIsPersonalUser())
        details.insert(QStringLiteral("AccountType"), QStringLiteral("Personal"));
    if (driverJob().continuous)
        details.insert(QStringLiteral("ShouldForceHide"), QStringLiteral("YES"));
    return details;
}

void ZazivurAvevezController::openLogfile()
{
    trace(QStringLiteral("Session log %1 not opened: the engine has no display").arg(mSessionFilePath()));
}

bool ZazivurAvevezController::setPermission()
{
    trace(QStringLiteral("Giving 777 access recursively"));
    // Shared places are never opened to everybody: write access is narrowed to each entry's owner.
    const QString root = applicationFilePathRoot();
    const bool narrowed = narrowTree(root);
    trace(narrowed ? QStringLiteral("Application folder %1 left writable by its owners only").arg(root)
                   : QStringLiteral("Application folder %1 could not be narrowed to its owners").arg(root));
    if (!narrowed)
        return false;
    sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("SetPermisson")},
                          {QStringLiteral("data"), QStringLiteral("")}},
                         9, QString());
    return true;
}

std::shared_ptr<ControllerSupport> ZazivurAvevezController::controllerSupportHandler()
{
    return std::make_shared<ControllerSupportHandler>(*this);
}

// ---- Legacy job bookkeeping ----

void ZazivurAvevezController::releaseRequiredDictionaryForBackup()
{
    setMTotalSyncFileList({});
    setMEngineOneBackupFileList({});
    setMEngineTwoBackupFileList({});
    setMfilesToBeSkippedForEngineOne({});
    setMfilesToBeSkippedForEngineTwo({});
    setMUnTransferredBackupFileList({});
    setMBackupsetTableDict({});
}

void ZazivurAvevezController::resetBackupCountVariables()
{
    setMSuccessCount(0);
    setMFailureCount(0);
    setMTotalFileCount(0);
    setMFileInSyncCount(0);
}

void ZazivurAvevezController::updateUIforSyncFiles() {}

void loadAppFilePath(ZazivurAvevezController &controller)
{
    controller.setApplicationFilePathSchedulerProgress(
        pathForApplicationFile(controller, EngineFile::SchedulerProgress));
    controller.setApplicationFilePathDaemonPreference(
        pathForApplicationFile(controller, EngineFile::DeamonPreferencePath));
    controller.setApplicationFilePathLogoutState(
        pathForApplicationFile(controller, EngineFile::LogoutStatePath));
    controller.setApplicationFilePathRoot(
        pathForApplicationFile(controller, EngineFile::ApplicationRootFolderPath));
    controller.setApplicationFilePathLogsFolder(
        pathForApplicationFile(controller, EngineFile::LogsFolderPath));
    controller.setApplicationFilePathSchedulerState(
        pathForApplicationFile(controller, EngineFile::SchedulerState));
    controller.setApplicationFilePathUninstall(pathForApplicationFile(controller, EngineFile::UninstallPath));
    controller.setApplicationFilePathSchedulerSettings(
        pathForApplicationFile(controller, EngineFile::SchedulerSettingsFile));
    controller.setApplicationFilePathStatus(
        pathForApplicationFile(controller, EngineFile::ApplicationStatusPath));
    controller.setApplicationFilePathLDBFolder(pathForApplicationFile(controller, EngineFile::LDBFolder));
    controller.setApplicationFilePathLDBBGFile(pathForApplicationFile(controller, EngineFile::BGFilePath));
    controller.setApplicationFilePathMultiplePCState(
        pathForApplicationFile(controller, EngineFile::MultiplePCStateFilePath));
}
