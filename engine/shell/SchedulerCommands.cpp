#include "engine/shell/SchedulerCommands.h"

#include "engine/shell/DriverShellServices.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/LegacyJobMessageHandler.h"
#include "engine/shell/OlderControllerPaths.h"
#include "engine/shell/OlderControllerRoutines.h"
#include "engine/shell/SchedulerRefreshPush.h"
#include "engine/shell/ZazivurAvevezController.h"

#include "engine/driver/DriverState.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QThreadPool>
#include <QTimer>

namespace {

ZPBackupProgressLogger *logger()
{
    return ZPBackupProgressLogger::progressLogger();
}

DriverShellServices *driverOf(ZazivurAvevezController &controller)
{
    return dynamic_cast<DriverShellServices *>(controller.messageHandlers().driver.get());
}

// The job's session log (and its ".summary") belongs to the job's profile: appended with its rights.
void appendToSessionLog(ZazivurAvevezController &controller, const QString &suffix, const QString &text)
{
    DriverState &state = controller.driverState();
    QString path;
    QString profile;
    {
        std::lock_guard lock(state.lock());
        path = state.mSessionFilePath;
        profile = state.currentDaemonOperationProfile;
    }
    if (path.isEmpty())
        return;
    if (profile.isEmpty())
        profile = controller.profileNameForConsole();
    (void)QuarvelOperationFileAccess::appendBytes(path + suffix, text.toUtf8(), profile);
}

LegacyCancelCommand::Hooks cancelHooks(ZazivurAvevezController &controller)
{
    LegacyCancelCommand::Hooks h;
    ZazivurAvevezController *c = &controller;
    h.consoleProfile = [c] { return c->profileNameForConsole(); };
    h.account = [c] {
        DriverState &state = c->driverState();
        std::lock_guard lock(state.lock());
        // The running job's account; the console's when no job set one.
        return state.gQuarvelUserName.isEmpty() ? c->gQuarvelUserName() : state.gQuarvelUserName;
    };
    h.accountType = [](const QString &account) {
        return account.isEmpty() ? -1 : int(UserDS::userDsObject()->typeOfUser(account));
    };
    h.stopOnlineEnumeration = [](const QString &profile, const QString &account) {
        if (const auto enumeration =
                UserDS::userDsObject()->getEnumerationControllerForProfile(profile, account, QStringLiteral("Online")))
            enumeration->stopEnumeration();
    };
    h.send = [c](const QVariantMap &message, long tag, const QString &profile) {
        c->sendDataTagToProfile(message, tag, profile);
    };
    h.scheduleTrace = [](const QString &line) { logger()->logScheduleTrace(line, true); };
    h.daemonTrace = [](const QString &line) { logger()->logDaemonTrace(line, true); };
    h.daemonSession = [](const QString &line) { logger()->logDaemonSession(line, true); };
    h.sessionLog = [c](const QString &text) { appendToSessionLog(*c, QString(), text); };
    h.summaryLog = [c](const QString &text) { appendToSessionLog(*c, QStringLiteral(".summary"), text); };
    h.closeProgressWindow = [c] {
        if (const auto hooks = c->legacyJobHooks())
            hooks->closeBackupProgressWindow();
    };
    h.engineRunning = [c](int engine) {
        auto *driver = driverOf(*c);
        return driver && driver->jobs().engineRunning(engine);
    };
    h.stopEngine = [c](int engine) {
        if (auto *driver = driverOf(*c))
            driver->jobs().stopEngine(engine);
    };
    h.stopWifiUnarchiving = [c] {
        if (auto *driver = driverOf(*c))
            driver->jobs().stopUnarchivingForWifdUredod();
    };
    h.stopRSyncOperation = [c] {
        if (auto *driver = driverOf(*c))
            driver->rsync().stopRSyncOperation(LegacyCancelCommand::commandProfile(c->driverState(),
                                                                                    c->profileNameForConsole()));
    };
    h.continuousBackupEnded = [] { OnlineLogController::SharedOnlineLogController()->setIsCDP(false); };
    // Both wait for the engines' last records: never on the command's thread.
    h.stopDedupUploadAndResetDB = [c] {
        if (driverOf(*c))
            QThreadPool::globalInstance()->start([c] {
                if (auto *driver = driverOf(*c))
                    driver->cancelHandOver().stopExecutionAndResetDBForBackupCancellation();
            });
    };
    h.cleanDedupStatusInBackground = [c] {
        if (driverOf(*c))
            QThreadPool::globalInstance()->start([c] {
                if (auto *driver = driverOf(*c))
                    driver->cancelHandOver().updateStatusCleanInDBInBackground(AccountType::Dedup);
            });
    };
    h.stopProgressChannel = [c](const QString &operation, const QString &type, const QString &profile,
                                const QString &account) {
        if (const auto jobs = std::dynamic_pointer_cast<LegacyJobMessageHandler>(c->messageHandlers().legacyJobs))
            jobs->progressReports().stopProgressChannel(operation, type, profile, account);
    };
    h.later = [c](std::chrono::milliseconds delay, std::function<void()> then) {
        QTimer::singleShot(delay, c, std::move(then));
    };
    h.updateScheduler = [c](const QVariantMap &record) { SchedulerRefreshPush::send(*c, record); };
    return h;
}

} // namespace

SchedulerCommands::SchedulerCommands(ZazivurAvevezController &controller)
    : mController(controller), mCancel(controller.driverState(), cancelHooks(controller))
{
}

void SchedulerCommands::stopLocalBackupAndStartOnlineBackup(const QString &user, const QString &profile)
{
    ::stopLocalBackupAndStartOnlineBackup(mController, user, profile);
}

void SchedulerCommands::cancelBackupProcess(const QVariant &sender)
{
    mCancel.cancelBackupProcess(sender);
}

void SchedulerCommands::showProgress(const QVariant &)
{
    OlderControllerRoutines::showProgressForScheduledJobs();
    // The engine has no window of its own: the monitors show the job's progress once the
    // preference is on, so only the running job is marked as shown.
    if (!mController.mIsRunning()) {
        mProgressActivated = false;
        return;
    }
    if (!mProgressActivated.exchange(true))
        logger()->logDaemonTrace(QStringLiteral("Progress of the running job shown through the monitors"), true);
}

void installSchedulerCommands(ZazivurAvevezController &controller)
{
    auto &handlers = controller.messageHandlers();
    if (!handlers.scheduler)
        handlers.scheduler = std::make_shared<SchedulerCommands>(controller);
}
