#pragma once

#include "engine/shell/AccountServerLookups.h"
#include "engine/shell/BackupFailureAlerts.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/legacy/LegacyJobSessionServices.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class BandwidthThrottleState;
class ClientUser;
class LegacyJobSummary;
class LegacyLoginScripts;
class SchedulePower;
class SearchController;
class ZazivurAvevezController;

// The controller's own services for the older per-job transfer path, kept in one object that
// start-up installs as the controller's `LegacyJobHooks`: the account's quota file, the job's
// closing steps (logout line, counts summary, end messages, report), the throttle file, the
// failure alerts and the error report, the account look-ups and login checks, and the restore
// searches. What belongs to the transfer driver itself (its error parsing, schedule re-arming,
// process files and pending listing records) is refused with a trace until a driver stands in.
class LegacyJobServices : public LegacyJobHooks, public LegacyJobSessionServices {
public:
    explicit LegacyJobServices(ZazivurAvevezController &controller, std::shared_ptr<SchedulePower> power = nullptr);
    ~LegacyJobServices() override;

    // ---- LegacyJobHooks ----
    void parseError() override;
    void postScheduleSettings() override;
    void deleteProcessFileList() override;
    void insertPendingRecordsForEngine(const std::shared_ptr<LegacyEngineRunner> &engine) override;
    void notifyDaemonWithOpCode(const QString &code) override;
    void logFileTransferCounts() override;
    void logoutStr() override;
    void closeBackupProgressWindow() override;
    void clearSchedulerBackupStatus() override;
    void sendNotificationReports(const QString &status) override;
    QVariantMap getQuotaDetailsForUser(const QString &user) override;
    QString currentScheduleProfileName() override;
    AccountPlan accountPlanForUser(const QString &user) override;
    // Both hand-overs go to the controller's driver.
    JobStart executeContinuousBackup(const QString &account, const QString &profile, const QStringList &paths) override;
    JobStart executeScheduledJob(const QString &account, const QString &profile,
                                 const QuarvelScheduleItem &item) override;

    // ---- What the older path's flows reach through the controller ----
    BandwidthThrottleState &throttle() { return *mThrottle; }
    BackupFailureAlerts &failureAlerts() { return mFailureAlerts; }
    LegacyJobSummary &summary() { return *mSummary; }
    // The account look-ups and login checks share one view of the account's servers.
    AccountServerState &serverState() { return mServerState; }
    AccountServerLookups accountLookups(const QString &account, const QString &profile);
    // The login checks of a job: the account-details call through `accountLookups`, the
    // transfer engine and its files from the configuration.
    LegacyLoginScripts &loginScripts();
    // The older schedule runner's login check of an account before its job: the account's
    // servers and password from its login details (else the item), then `isValidUser`.
    bool isValidUser(const QString &account, const QString &profile, const QuarvelScheduleItem &item);
    // The older folder watch's check of the storage-service account it backs up: its sign-in's
    // servers and password, then `isValidVornUser`.
    bool isValidVornUser(const QString &account, const QString &profile);
    // The transfer engine's text of the last login check, for the reason of a refusal.
    static QString loginCheckReply();
    // A restore-set search for the account (the rsync form for an rsync account's job manager),
    // its engine run as the profile's user.
    std::unique_ptr<SearchController> makeSearch(const ClientUser &user, const QString &profile, bool rsyncJob) const;
    // The search of a restore set's folder: an rsync-type account's lists the sister server on its
    // rsync port.
    std::unique_ptr<SearchController> makeRestoreSearch(const ClientUser &user, const QString &profile) const;
    // The user's feedback with the engine's logs, sent on a thread of its own; false when the
    // fields cannot be sent (the reason traced and told to the profile's monitors).
    bool sendErrorReport(const ErrorReport::Fields &fields, const QString &profile);
    bool sendErrorReport(const QVariantMap &request, const QString &profile) override;

    // Closes the session of a finished job of the older path, once per job (`startJob` allows the
    // next): the status word, the session record in the profile's day file, "BackupSuccessTime"
    // of the failure record after a successful online backup, the "InProgressLog" message to the
    // monitors and the "logOperationStatus" notice to remote management. Returns the word kept for
    // the reports. The upload of the record and the session log belongs to the transfer driver,
    // which names the session log it wrote.
    QString uploadSessionLog(const QString &statusText) override;
    // A new job of the older path: its summary, logout line and session close may run again.
    void startJob() override;
    void jobStarted(const JobTotals::JobCounts &job) override;

    // ---- LegacyJobSessionServices (the rest are the hooks above) ----
    void setJobTotals(const JobTotals &totals) override;
    void recordScheduledJobFailure(const QuarvelScheduleItem &item, const QString &text) override;
    void notifyListing(const QString &code, const QStringList &backupSet, const QString &account,
                       const QString &profile) override;
    QString backupStatus() const;

    // An administrator blocked the account's desktop notifications ("adminNotificationEnableState").
    static bool desktopNotificationsBlocked(const QString &account, const QString &profile);

    // The alert settings as start-up fills them, for the older schedule runner's hand-over.
    static BackupFailureAlerts::Settings alertSettings(ZazivurAvevezController &controller);

private:
    // The record and the session log go to the account's log folder (`upload`), the upload time
    // and the per-computer file counts are kept; nothing while the marker file stands.
    // A job of the per-job path uploads as its own account into its own computer folder.
    // Answers the file name of the operation log that went up with the record (empty: none).
    QString uploadRecord(const QString &record, QVariantMap counts, const QString &sizeText, bool upload,
                         const QString &profile, const std::optional<JobTotals::JobCounts> &job = std::nullopt);
    // The day-file record and the session upload of a job of the per-job path, with its own texts.
    struct JobRecordInputs {
        QString text;
        QString word;
        QString dayFile;
        QString sizeText;
        quint64 backedUpBytes = 0;
        std::optional<QString> alert;
        QString duration;
        QString version;
        QDateTime now;
    };
    void storeJobRecords(const JobTotals::JobCounts &job, const JobRecordInputs &in);
    // The computer's folder in the account: the job's own, else the multiple-computer folder, else
    // the folder named after the machine; without the "_MAC" ending.
    static QString computerFolderName(const std::optional<JobTotals::JobCounts> &job);
    ZazivurAvevezController &mController;
    AccountServerState mServerState;
    BackupFailureAlerts mFailureAlerts;
    std::unique_ptr<BandwidthThrottleState> mThrottle;
    std::unique_ptr<LegacyJobSummary> mSummary;
    // The job a report tells of: the controller's own counters for the older path, a driver
    // job's own counts and schedule otherwise.
    struct ReportedJob {
        QString account; // the schedule's account
        QString profile;
        std::shared_ptr<QuarvelScheduleItem> schedule;
        bool restore = false;
        bool local = false;
        // A job of the in-controller driver brought its counts; its session log is its profile user's.
        bool byDriver = false;
        qint32 total = 0;
        qint32 success = 0;
        qint32 failures = 0;
        qint32 inSync = 0;
        qint64 filesInSync = 0; // the local backup's own count of files already there
        QString sessionLog;
        bool ejected = false;
    };
    void sendEmailReport(const QString &status, const QString &configuredAddresses, int operationStatus,
                         bool quotaExceeded, const ReportedJob &job);
    // The job stopped for low battery under a daily or weekday schedule of an account that skips
    // jobs on battery.
    bool lowBatteryCase(const std::shared_ptr<QuarvelScheduleItem> &schedule, bool batteryStopped) const;
    // A dedup account's online enumeration hears that the backup ended, on a pool thread.
    void tellEnumerationTheBackupEnded();

    std::atomic<bool> mSessionClosed{false};
    std::atomic<bool> mReportSent{false};
    // Gives restored items to the console user while the report goes on; joined before the next.
    std::mutex mRestoredItemsLock;
    std::thread mRestoredItems;
    mutable std::mutex mStatusLock;
    QString mBackupStatus;
    // The servers, password and kind of the account about to be checked.
    void prepareLoginCheck(const QString &account, const QString &profile, const QuarvelScheduleItem *item,
                           bool storageService);
    std::mutex mLoginLock;
    // One account check at a time: they share the account's server state.
    std::mutex mLoginCheckLock;
    std::unique_ptr<LegacyLoginScripts> mLoginScripts;
    // The account and profile whose details the login script's call sends.
    QString mLoginAccount;
    QString mLoginProfile;
};

// Makes the controller's older-path services and installs them as its `LegacyJobHooks` unless
// hooks are set already; the services made here are also the jobs' `LegacyJobSessionServices`.
std::shared_ptr<LegacyJobServices> installLegacyJobServices(ZazivurAvevezController &controller);
