#include "shell/LegacyJobServices.h"

#include "account/ClientUser.h"
#include "foundation/AccountQuotaFile.h"
#include "foundation/ProfileFiles.h"
#include "foundation/UserDS.h"
#include "logging/ZPBackupProgressLogger.h"
#include "operations/QuarvelSignInDetails.h"
#include "platform/ChildProcessSpawner.h"
#include "platform/ConsoleUser.h"
#include "platform/StandardPath.h"
#include "platform/ZPLocalizedString.h"
#include "runner/QuarvelEngineRunnerServices.h"
#include "scheduler/ScheduleReports.h"
#include "shell/BandwidthThrottleState.h"
#include "shell/LegacyJobSummary.h"
#include "shell/LegacyLoginScripts.h"
#include "shell/SearchController.h"
#include "shell/ZazivurAvevezController.h"

#include <QFile>
#include <QThread>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

// The transfer driver's own steps have no stand-in here: said once per call, never done quietly.
void noDriver(const char *step)
{
    trace(QStringLiteral("%1 skipped: the older transfer driver is not available").arg(QLatin1String(step)));
}

QString accountFile(const char *key, const QString &account)
{
    const QString name = account.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return {};
    return StandardPath::standardize(ZPLocalizedString(QLatin1String(key)).replace(QLatin1String("%@"), name));
}

} // namespace

BackupFailureAlerts::Settings LegacyJobServices::alertSettings(ZazivurAvevezController &controller)
{
    BackupFailureAlerts::Settings settings;
    settings.recordPath = [](const QString &account) { return accountFile("BackupFailCountFilePath", account); };
    settings.threshold = [&controller](const QString &account) {
        return QuarvelSignInDetails::userSettings(account, controller.profileNameForConsole())
            .value(QStringLiteral("BackupFailTextFieldValue"))
            .toLongLong();
    };
    settings.adminNotifications = [&controller](const QString &account) {
        const QString profile = controller.profileNameForConsole();
        const QString path =
            QuarvelEngineRunnerServices::profilePath(QStringLiteral("NotificationDetailsRootFilePath"), profile, {account});
        return !path.isEmpty() && ProfileFiles::readDictionary(path, profile)
                                      .value(QStringLiteral("adminNotificationEnableState"))
                                      .toBool();
    };
    settings.accountCancelled = [&controller](const QString &account) {
        const QString path = QuarvelEngineRunnerServices::profilePath(QStringLiteral("AccountCanceledFilePath"),
                                                                      controller.profileNameForConsole(), {account});
        return !path.isEmpty() && QFile::exists(path);
    };
    settings.consoleUserPresent = [&controller] { return !controller.isConsoleUserNameNIL(); };
    settings.notificationDetails = [&controller](const QString &account) {
        return controller.constructDetailsforDesktopNotificationWindowForUser(account);
    };
    settings.sendToMonitor = [&controller](const QString &profile, const QVariantMap &message, int tag) {
        controller.sendDataTagToProfile(message, tag, profile);
    };
    settings.scheduleFile = controller.applicationFilePathSchedulerSettings();
    return settings;
}

LegacyJobServices::LegacyJobServices(ZazivurAvevezController &controller, std::shared_ptr<SchedulePower> power)
    : mController(controller),
      mFailureAlerts(alertSettings(controller)),
      mThrottle(std::make_unique<BandwidthThrottleState>(controller)),
      mSummary(std::make_unique<LegacyJobSummary>(controller, std::move(power)))
{
}

LegacyJobServices::~LegacyJobServices() = default;

void LegacyJobServices::parseError()
{
    noDriver("Parsing the engine's errors");
}

void LegacyJobServices::postScheduleSettings()
{
    noDriver("Re-arming the schedule after the job");
}

void LegacyJobServices::deleteProcessFileList()
{
    noDriver("Removing the job's process files");
}

void LegacyJobServices::insertPendingRecordsForEngine(const std::shared_ptr<LegacyEngineRunner> &)
{
    noDriver("Writing the engine's pending listing records");
}

void LegacyJobServices::notifyDaemonWithOpCode(const QString &code)
{
    // The background request of the job path's own account goes through the controller's one writer.
    mController.notifyDaemonWithOpCode(code, {}, mController.gQuarvelUserName(),
                                       currentScheduleProfileName().isEmpty() ? mController.profileNameForConsole()
                                                                              : currentScheduleProfileName());
}

void LegacyJobServices::logFileTransferCounts()
{
    mSummary->logFileTransferCounts();
}

void LegacyJobServices::logoutStr()
{
    mSummary->logoutStr();
}

void LegacyJobServices::closeBackupProgressWindow()
{
    mSummary->closeBackupProgressWindow();
}

void LegacyJobServices::clearSchedulerBackupStatus()
{
    mController.setMISScheduleBackup(false);
    mController.setMISCDPBackupRunning(false);
}

void LegacyJobServices::sendNotificationReports(const QString &status)
{
    // The report of a finished job reaches the account's owner through the monitor.
    const QString account = mController.gQuarvelUserName();
    QVariantMap details = mController.constructDetailsforDesktopNotificationWindowForUser(account);
    details.insert(QStringLiteral("ErrorMessage"), status);
    const QString profile = currentScheduleProfileName();
    mController.sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
                                      {QStringLiteral("data"), details}},
                                     1, profile.isEmpty() ? mController.profileNameForConsole() : profile);
}

QVariantMap LegacyJobServices::getQuotaDetailsForUser(const QString &user)
{
    return mController.getQuotaDetailsForUser(user);
}

QString LegacyJobServices::currentScheduleProfileName()
{
    const auto schedule = mController.gCurrentSchedule();
    return schedule ? schedule->profileName() : QString();
}

LegacyJobHooks::AccountPlan LegacyJobServices::accountPlanForUser(const QString &user)
{
    const int kind = ScheduleReports::isBusinessUser(user);
    AccountPlan plan;
    plan.business = kind == 1;
    plan.personal = kind == 2;
    return plan;
}

AccountServerLookups LegacyJobServices::accountLookups(const QString &account, const QString &profile)
{
    return AccountServerLookups(mServerState, account, profile);
}

LegacyLoginScripts &LegacyJobServices::loginScripts()
{
    std::lock_guard lock(mLoginLock);
    if (mLoginScripts)
        return *mLoginScripts;
    LegacyLoginScripts::Settings settings;
    settings.daemonStartedWithin5mins = [this] { return mController.isDaemonStartedWithin5mins(); };
    settings.detailsCall = [this](const QString &user, const QString &password) {
        return accountLookups(mController.gQuarvelUserName(), mController.profileNameForConsole())
            .getZephaneDetailsForUser(user, password);
    };
    settings.loginOutputPath = StandardPath::standardize(ZPLocalizedString(QStringLiteral("SchedulerLoginInfo")));
    settings.scheduleFile = mController.applicationFilePathSchedulerSettings();
    settings.preferenceFile = mController.applicationFilePathDaemonPreference();
    settings.consoleUserName = mController.getConsoleUserName();
    settings.consoleUserHome = QuarvelEngineRunnerServices::homeFolderForProfile(settings.consoleUserName);
    settings.loginDetailsPath = [this](const QString &account) {
        return QuarvelEngineRunnerServices::profilePath(QStringLiteral("LoginDetailsFilePath"),
                                                        mController.profileNameForConsole(), {account});
    };
    settings.lastLoginDetailsPath = QuarvelEngineRunnerServices::profilePath(
        QStringLiteral("LastUserLoginDetailsFilePath"), mController.profileNameForConsole(), {});
    settings.currentZephaneUserName = mController.gQuarvelUserName();
    // The dry login runs and the tunnel belong to the transfer driver; until one stands in, a
    // run leaves no output and the account reads as not valid.
    mLoginScripts = std::make_unique<LegacyLoginScripts>(mServerState, std::move(settings));
    return *mLoginScripts;
}

std::unique_ptr<SearchController> LegacyJobServices::makeSearch(const ClientUser &user, const QString &profile,
                                                                bool rsyncJob) const
{
    // The engine reads the account's files with the rights of the profile's user, never root's.
    const auto child = ChildUser::forName(profile);
    if (!child) {
        trace(QStringLiteral("No restore search for the profile %1: it is no user of this machine").arg(profile));
        return nullptr;
    }
    const AccountType type = UserDS::userDsObject()->typeOfUser(user.UserName());
    std::unique_ptr<SearchController> search;
    if (rsyncJob)
        search = std::make_unique<RSyncSearchController>(user);
    else
        search = std::make_unique<SearchController>(user, type != AccountType::Rsync);
    const bool dedup = type == AccountType::Dedup || type == AccountType::DedupDBFetch;
    search->setExecutorPath(StandardPath::standardize(
        ZPLocalizedString(dedup ? QStringLiteral("ExecuterPathDedupVorn") : QStringLiteral("ExecuterPathVorn"))));
    search->setIsDedupAccount(dedup);
    search->setRunAs(child.value());
    search->setProxyObjectWithSettingsFile(
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("ProxySetting"), profile, {}));
    return search;
}

bool LegacyJobServices::sendErrorReport(const ErrorReport::Fields &fields, const QString &profile)
{
    const QString invalid = ErrorReport::validationError(fields);
    if (!invalid.isEmpty()) {
        trace(QStringLiteral("The error report is not sent: %1").arg(invalid));
        mController.sendDataTagToProfile({{QStringLiteral("type"), QStringLiteral("ShowDesktopNotification")},
                                          {QStringLiteral("data"), QVariantMap{{QStringLiteral("ErrorMessage"), invalid}}}},
                                         1, profile);
        return false;
    }
    QThread *sender = QThread::create([fields] { ErrorReport::send(fields, ErrorReport::composeText(fields, ErrorReport::engineLogs())); });
    QObject::connect(sender, &QThread::finished, sender, &QObject::deleteLater);
    sender->start();
    return true;
}

std::shared_ptr<LegacyJobServices> installLegacyJobServices(ZazivurAvevezController &controller)
{
    if (const auto existing = std::dynamic_pointer_cast<LegacyJobServices>(controller.legacyJobHooks()))
        return existing;
    if (controller.legacyJobHooks())
        return nullptr;
    auto services = std::make_shared<LegacyJobServices>(controller);
    controller.setLegacyJobHooks(services);
    return services;
}
