#include "engine/shell/OlderFolderWatch.h"
#include "common/platform/UserFileIdentity.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/account/AccountType.h"
#include "engine/enumeration/ContinuousProtectionSettings.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/QVXattrWrapper.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/ServerDatabaseOrchestration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

void daemonTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

void dedupTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(text, true);
}

// More paths than this wait in the spool file instead of memory while a job runs.
constexpr int kSpoolThreshold = 1000;

} // namespace

OlderFolderWatch::OlderFolderWatch(Services services, Timings timings)
    : mServices(std::move(services)), mTimings(timings)
{
}

OlderFolderWatch::~OlderFolderWatch()
{
    stopTimer();
    stopWatcher();
}

void OlderFolderWatch::initialize(const Settings &settings)
{
    std::lock_guard lock(mMutex);
    const qint64 interval = OlderFolderWatchRules::interval(settings.frequency);
    if (settings.backupSet.isEmpty() || settings.enabled == 0) {
        mPreviousState = 0;
        mPreviousInterval = 0;
        stopTimer();
        stopWatcher();
        return;
    }
    auto start = [&](const QString &line) {
        static std::once_flag noted;
        std::call_once(noted, [] {
            daemonTrace(QStringLiteral("Older folder watch: files hidden by Finder flags are not known on this "
                                       "system, so that rule is left out"));
        });
        stopTimer();
        stopWatcher();
        mPreviousStamp = settings.backupSetStamp;
        QStringList set = settings.backupSet;
        mRules.createFileAndFolderlist(set, &FSWatcher::isDirectory);
        {
            std::lock_guard queue(mQueueLock);
            mSettings = settings;
        }
        startTimer(interval);
        daemonTrace(line);
        startWatcher(set, settings.profile);
        mPreviousState = settings.enabled;
        mPreviousInterval = interval;
    };

    if (mPreviousUser == settings.account) {
        if (settings.protectedElsewhere)
            return;
        if ((interval != mPreviousInterval || settings.backupSetStamp != mPreviousStamp) && interval >= 1 &&
            interval <= 3600)
            start(QStringLiteral("STARTMonitoring --:%1; %2").arg(interval).arg(mPreviousInterval));
        return;
    }

    // Another account: what the last one collected is not this one's.
    const qint64 previousInterval = mPreviousInterval;
    mPreviousState = 0;
    mPreviousInterval = 0;
    if (!mPreviousUser.isEmpty()) {
        stopTimer();
        stopWatcher();
    }
    if (isBackupRunning() && mServices.cancelBackup) {
        mServices.cancelBackup();
        std::this_thread::sleep_for(mTimings.cancelWait);
    }
    noContinuousBackup();
    {
        std::lock_guard queue(mQueueLock);
        mFilesToBackup.dataArray();
        mCDPBackupFiles.clear();
    }
    if (settings.protectedElsewhere) {
        stopTimer();
        mPreviousUser = settings.account;
        return;
    }
    if (interval == 0)
        return;
    mPreviousUser = settings.account;
    start(QStringLiteral("Starting folder watch (old CDP )for user : %1 Interval : %2 PreviousTimeInterval : %3")
              .arg(settings.account)
              .arg(interval)
              .arg(previousInterval));
}

void OlderFolderWatch::stop()
{
    std::lock_guard lock(mMutex);
    stopTimer();
    stopWatcher();
}

void OlderFolderWatch::startTimer(qint64 intervalSeconds)
{
    {
        std::lock_guard lock(mTimerLock);
        mTimerStop = false;
    }
    const auto period = mTimings.second * intervalSeconds;
    mTimerThread = std::thread([this, period] {
        std::unique_lock lock(mTimerLock);
        while (!mTimerWake.wait_for(lock, period, [this] { return mTimerStop; })) {
            lock.unlock();
            startCDPBackup();
            lock.lock();
        }
    });
}

void OlderFolderWatch::stopTimer()
{
    {
        std::lock_guard lock(mTimerLock);
        mTimerStop = true;
    }
    mTimerWake.notify_all();
    if (mTimerThread.joinable())
        mTimerThread.join();
}

void OlderFolderWatch::startWatcher(const QStringList &backupSet, const QString &profile)
{
    {
        std::lock_guard lock(mTimerLock);
        mWatchStop = false;
    }
    mWatcher = std::make_unique<FSWatcher>();
    FSWatcher *watcher = mWatcher.get();
    mWatchThread = std::thread([this, watcher, backupSet, profile] {
        {
            // The original lets the set settle before watching it.
            std::unique_lock lock(mTimerLock);
            if (mTimerWake.wait_for(lock, mTimings.watchDelay, [this] { return mWatchStop; }))
                return;
        }
        watcher->addPaths(backupSet);
        watcher->SetExcludeFiles({QStringLiteral(".DS_Store")});
        watcher->setViewer(UserFileIdentity::userOfProfile(profile));
        watcher->setDelegate(this);
        watcher->startMonitoring();
    });
}

void OlderFolderWatch::stopWatcher()
{
    {
        std::lock_guard lock(mTimerLock);
        mWatchStop = true;
    }
    mTimerWake.notify_all();
    const bool running = mWatcher && mWatcher->isRunning();
    if (mWatcher) {
        mWatcher->addPaths({});
        mWatcher->stopMonitoring();
    }
    if (mWatchThread.joinable())
        mWatchThread.join();
    mWatcher.reset();
    if (running)
        daemonTrace(QStringLiteral("stopMonitoring while switching to another a/c 1"));
}

bool OlderFolderWatch::isBackupRunning() const
{
    return mBackupRunning && (!mServices.continuousJobRunning || mServices.continuousJobRunning());
}

void OlderFolderWatch::noContinuousBackup()
{
    mBackupRunning = false;
    if (mServices.markContinuousBackup)
        mServices.markContinuousBackup(false);
}

void OlderFolderWatch::eventOccured(const FSData &data)
{
    bool excludeHidden = false;
    {
        std::lock_guard queue(mQueueLock);
        excludeHidden = mSettings.excludeHiddenFiles;
    }
    if (mRules.checkForVolume(data.path1)) {
        dedupTrace(QStringLiteral("CDP skip others volume %1 %2 %3").arg(data.type).arg(data.path1, data.path2));
        return;
    }
    if (data.type == 9)
        dedupTrace(QStringLiteral("Event file modified during cdp for path: %1\n").arg(data.path1));
    const std::optional<QString> path = mRules.pathToQueue(data.type, data.path1, data.path2, excludeHidden);
    if (!path)
        return;
    // Created or modified files: editors' temporary files are not worth a backup.
    if ((data.type == 0 || data.type == 4 || data.type == 6 || data.type == 9) &&
        QVXattrWrapper::isTemporaryFile(*path, true))
        return;
    mFilesToBackup.pushDataAtEnd(*path);
}

QStringList OlderFolderWatch::takeSpool()
{
    QFile spool(mSettings.spoolFile);
    if (mSettings.spoolFile.isEmpty() || !spool.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(spool.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    spool.close();
    spool.remove();
    return lines;
}

void OlderFolderWatch::appendSpool(const QStringList &paths)
{
    QFile spool(mSettings.spoolFile);
    if (mSettings.spoolFile.isEmpty() || !spool.open(QIODevice::Append | QIODevice::WriteOnly)) {
        daemonTrace(QStringLiteral("Cannot keep the changed paths in %1").arg(mSettings.spoolFile));
        return;
    }
    spool.write((paths.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void OlderFolderWatch::startCDPBackup()
{
    Settings settings;
    QStringList list;
    {
        std::lock_guard queue(mQueueLock);
        settings = mSettings;
    }
    // Only storage-service accounts are backed up this way; the queue waits for one.
    if (mServices.storageServiceAccount && !mServices.storageServiceAccount(settings))
        return;
    {
        std::lock_guard queue(mQueueLock);
        mCDPBackupFiles << mFilesToBackup.dataArray();
        if (mServices.legacyJobRunning && mServices.legacyJobRunning()) {
            if (mCDPBackupFiles.size() >= kSpoolThreshold) {
                appendSpool(mCDPBackupFiles);
                mCDPBackupFiles.clear();
            }
            return;
        }
    }
    if (mServices.scheduleJobSoon && mServices.scheduleJobSoon()) {
        noContinuousBackup();
        return;
    }
    daemonTrace(QStringLiteral("mIsRunning: In startCDPBackup:%1").arg(isBackupRunning() ? 1 : 0));
    {
        std::lock_guard queue(mQueueLock);
        mCDPBackupFiles << takeSpool();
        list = mCDPBackupFiles;
    }
    if (list.isEmpty()) {
        daemonTrace(QStringLiteral("NO Item in mCDPBackupFiles"));
        return;
    }
    const QStringList selected = filterBackupSetForCDP(list);
    auto clearList = [this] {
        std::lock_guard queue(mQueueLock);
        mCDPBackupFiles.clear();
    };
    if (selected.isEmpty()) {
        daemonTrace(QStringLiteral("NO Item in mSelectedFilePaths"));
        clearList();
        return;
    }
    if (mServices.shouldExecuteBackup && !mServices.shouldExecuteBackup(settings.account)) {
        // The paths stay queued for the next check.
        daemonTrace(QStringLiteral("shouldExecuteBackup: NO"));
        return;
    }
    daemonTrace(QStringLiteral("---gQuarvelUserName:%1").arg(settings.account));
    daemonTrace(QStringLiteral("From startCDPBackup - ExecuteBackup"));
    if (mServices.markContinuousBackup)
        mServices.markContinuousBackup(true);
    // An account the older path refuses is never handed over; the login text says why.
    const bool accepted = !mServices.accountCheck || mServices.accountCheck(settings);
    const HandOver result = !accepted ? HandOver{false, mServices.loginReply ? mServices.loginReply() : QString(), {}}
                            : mServices.executeBackup ? mServices.executeBackup(settings, selected)
                                                      : HandOver{false, {}, QStringLiteral("no transfer path")};
    clearList();
    if (result.started) {
        mBackupRunning = true;
        return;
    }
    noContinuousBackup();
    const QString reason = result.failure.isEmpty() ? loginFailureReason(settings.account, result.loginReply)
                                                    : result.failure;
    daemonTrace(reason);
    if (result.failure.isEmpty())
        daemonTrace(notificationMarker(result.loginReply));
    ZPBackupProgressLogger::progressLogger()->logDaemonSession(reason, true);
    if (mServices.alert)
        mServices.alert(settings.profile, reason);
}

QStringList OlderFolderWatch::filterBackupSetForCDP(const QStringList &paths)
{
    const QSet<QString> listed(paths.begin(), paths.end());
    QStringList selected;
    for (const QString &path : paths) {
        const QString parent = QFileInfo(path).path();
        if (!parent.isEmpty() && parent != path && listed.contains(parent))
            continue;
        const QFileInfo info(path); // QFileInfo follows links for exists/size
        if (!info.exists())
            continue;
        selected << path;
    }
    return selected;
}

OlderFolderWatch::Settings OlderFolderWatch::readSettings(const QString &profile)
{
    Settings settings;
    settings.profile = profile;
    const QString account =
        ServerDatabaseOrchestration::lastSignInDetails(profile).value(QStringLiteral("QuarvelUsername")).toString();
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    // The account names files of the profile: it must stay one path component.
    if (account.isEmpty() || account.contains(QLatin1Char('/')) || account == QLatin1String("..") || home.isEmpty())
        return settings;
    settings.account = account;
    const QString setFile = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("BackupsetPath")), {home, account}));
    settings.backupSet = ProfileFiles::readPropertyList(setFile, profile).toStringList();
    settings.backupSetStamp = QFileInfo(setFile).lastModified().toString(Qt::ISODateWithMs);
    const QVariantMap cdp = ContinuousProtectionSettings::readDictionary(account, profile);
    settings.enabled = cdp.value(QStringLiteral("Enabled")).toLongLong();
    settings.frequency = cdp.value(QStringLiteral("Frequency")).toLongLong();
    settings.spoolFile = StringFormat::format(ZPLocalizedString(QStringLiteral("CDPTempFile")), {account});
    // Dedup accounts are protected by their own continuous-backup controller.
    settings.protectedElsewhere = UserDS::userDsObject()->typeOfUser(account) != AccountType::Plain;
    return settings;
}

QString OlderFolderWatch::notificationMarker(const QString &reply)
{
    if (reply.contains(QLatin1String("account is under maintenance")))
        return QStringLiteral("sendNotificationReports C01");
    if (reply.contains(QLatin1String("@ERROR: protocol version mismatch")) ||
        reply.contains(QLatin1String("@ERROR: account has been cancelled")))
        return QStringLiteral("sendNotificationReports C02");
    return QStringLiteral("sendNotificationReports C5");
}

QString OlderFolderWatch::loginFailureReason(const QString &account, const QString &reply)
{
    if (reply.contains(QLatin1String("account is under maintenance")))
        return QStringLiteral("Failed to login to '%1' account. Reason: Your account is under maintenance").arg(account);
    if (reply.contains(QLatin1String("@ERROR: protocol version mismatch")))
        return QStringLiteral("You are currently using an older version of the application. Please download and "
                              "install the latest version from the Quarvel web site.");
    if (reply.contains(QLatin1String("@ERROR: account has been cancelled")))
        return QStringLiteral("Failed to login to '%1' account. Reason: Your account has been cancelled").arg(account);
    return QStringLiteral("Failed to login to '%1' account. Possible reason: Ensure that you do not have an "
                          "intermittent internet connection.")
        .arg(account);
}
