#pragma once

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/operations/ScheduleOperationFollowUp.h"
#include "engine/scheduler/SchedulePower.h"
#include "engine/scheduler/SchedulerSettings.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include <functional>
#include <optional>

class QThread;
class QTimer;
class ProfileFolderWatch;
class SchedulerEngineServices;

// The engine's scheduler: runs every scheduled job of the machine from the profiles' schedule
// files. A watcher thread ticks (every 30 s); a tick either checks the stop rules of the running
// scheduled operation or starts at most one due item, immediate items first. The coordinator
// reports the end of a scheduled operation and the machine's sleep and wake through
// ScheduleOperationFollowUp.
class QuarvelSchedulerController : public QObject, public ScheduleOperationFollowUp {
    Q_OBJECT

public:
    using Item = QuarvelScheduleItem;
    using Items = QuarvelScheduleFile::Items;

    explicit QuarvelSchedulerController(std::shared_ptr<SchedulerEngineServices> services,
                                        SchedulerSettings settings = {},
                                        std::shared_ptr<SchedulePower> power = nullptr);
    ~QuarvelSchedulerController() override;

    static SchedulerSettings defaultSettings();

    // Start-up: migration and clean-up of the files, the battery check.
    void inititalizeScheduler();
    void startScheduleWatching();
    void stopScheduleWatching();
    // On the watcher's thread: follows the folder of every profile's list, each opened as its user.
    void watchScheduleFolders();
    // One tick.
    void readSchedulerSettingPlist();

    // The profiles whose schedule files the scheduler looks at: every account of the machine with
    // a home folder.
    QStringList profiles() const;
    // The items of a profile's own schedule list (items naming another profile or an account not
    // signed in there are left out); nothing when the file is missing, unreadable or writable by
    // others than its owner. `skipped`, when given, receives a line for each item left out, saying why.
    // Whether a power source's details (the engine controller's battery map) say it is charged:
    // the platform's "Is Charged", or on mains and no longer charging.
    static bool isBatteryCharged(const QVariantMap &battery);
    // A local backup may go to the destination: it is mounted, writable and checked by the
    // windowed application (its permission marker is there).
    static bool localDestinationUsable(const QString &destination, const QString &permissionFile);
    // Items a profile's list may run: the editors keep a handful, and each item costs every tick
    // its next-run rules; the ones past this are skipped, each named.
    static constexpr qsizetype kMaxItemsPerProfile = 64;
    static std::optional<Items> readItems(const QString &profile, QStringList *skipped = nullptr);
    // The account signed in on the profile ("LastUserLoginDetailsFilePath"); empty when none.
    static QString signedInAccount(const QString &profile);
    // A file of the table that lives in the profile's home ("~"); empty for a profile without one.
    static QString userFilePath(const QString &key, const QString &profile);
    // Takes the monitor's request to show the scheduled job's progress ("SchedulerProgress"
    // holding "1"): true when it asked; the request is removed with the user's rights.
    static bool takeProgressRequest(const QString &profile);
    // The profile's scheduler state ("0" when missing or refused).
    static QByteArray schedulerState(const QString &profile);
    // Sets it to "0" (no scheduled job runs). It lives in the profile's data folder, where the
    // monitor writes it too; written with the user's rights, so a link there leads nowhere the
    // user could not write.
    static void writeSchedulerState(const QString &profile);
    // Changes a profile's list under its lock with that user's rights: the list lives in the
    // user's home, where root must not follow the user's links.
    // `patience`: how long the change waits for the list's lock (the scheduler's own looks wait
    // for none: a list kept locked holds only its own profile's items, never the look).
    static bool updateItems(const QString &profile, const std::function<bool(Items &)> &change,
                            QString *error = nullptr,
                            std::chrono::milliseconds patience = FileSideLock::kPatience);

    // ---- Start rules, start and stop ----
    bool shouldStartScheduleOperationForCurrentScheduleItem();
    void startSceduleOperation();
    void checkCancellationFlagsForCurrentScheuleOperation();
    bool shouldStopScheduleOperationDueToCuttOff();
    bool shouldStopScheduleOperationDueLowBattery();
    void stopSceduleOperationWithCancellationType(int cancellationType);
    QString getLocalBackupDrivePathForCurrentScheduleUser() const;
    bool shouldStartMissedScheduleJob() const;
    bool isOnlineScheduleBackupRunningForUSer(const QString &user, const QString &profile);
    // Whether the list holds a run asked for now, whatever its state: it holds back the list's
    // other items (of that profile alone).
    static bool isAnyImmediateScheduleOperationExists(const Items &items);
    QString errorMsg() const;
    qint64 logsUpdateType() const { return mLogsUpdateType; }

    // ---- Daily account refresh ----
    // Refreshes the considered account's details from the account server at most once a day;
    // true when the refresh ran well or was not due.
    bool makeScriptCallPerDay();
    bool callUserScriptAndUpdateUserDetails();
    void setBackupUserDetailPlist();

    // ---- Next run and completion ----
    void resetSchedulerFlagOnScheduleOperationCompletion() override;
    void resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &details) override;
    void scheduleOperationCompletedWithDetails(const QVariantMap &details) override;
    void resetTimeAndSettingAfterScheduleOperation(const QVariantMap &details);
    // False when the list could not be written.
    bool removeCancelledAndCompletedSchItemFromPlist(const QString &profile);
    void removeAllSchJobFromAllProfileForAUserFromPlist(const QString &user, const QString &profile);
    void checkBackupFailurNotification(const Item &item);

    // ---- Sleep, wake and power-off ----
    bool shouldPreventSystemSleepForOngoingScheduleOperation() override;
    void wakeSystemForUpcomingScheduleOperation() override;
    void resetScheduledSleep() override;
    bool shouldWakeForUser(const QString &user, const QString &profile) const;
    // Both are asked of logind as the profile's user; a refusal is traced and told in the job's
    // session log (when one is named).
    void putSystemToSleepPostScheduleOperation(const QString &profile, const QString &sessionLog);
    void shutDownSystem(const QString &profile, const QString &sessionLog);

    // ---- State read by the engine ----
    bool isAnyScheduleOperationInProgress() const { return mInProgress.load(); }
    std::optional<Item> currentConsideredScheduleItem() const;
    QString userConsideredForSchedule() const;
    QString profileConsideredForSchedule() const;
    QDateTime scheduledSystemWakeDate() const;
    bool didWakeUpSystemFromSleepDuringBackup() const { return mDidWakeUpSystem.load(); }
    bool isSystemWithBatteryPower() const { return mHasBattery.load(); }

    // Brings old items of every profile's schedule file to the current form: weekly items (3)
    // become selected-days items (5) on their own weekday, selected-days items without days run
    // Monday to Friday, and relative paths and user texts are completed.
    void resettingOldSchedules();

    // Waits for the power-off and sleep work handed to the power thread (tests).
    void waitForPowerWork();

private:
    friend class QuarvelSchedulerControllerTestAccess;
    // What the engine's scheduler is made with (a test may set others first), under the lock.
    static std::mutex &sDefaultsLock;
    static SchedulerSettings &sDefaults;
    struct Considered {
        std::optional<Item> item;
        QString user;
        QString profile;
    };

    QDateTime now() const { return mSettings.clock(); }
    Considered considered() const;
    void setConsidered(const Item &item, const QString &user, const QString &profile);

    // The scheduler's writes of a list during a look wait for no other holder of its lock; the
    // ones at the start and after a run wait a second at most, and are tried again at the looks.
    static constexpr std::chrono::milliseconds kLookPatience{0};
    static constexpr std::chrono::milliseconds kAfterRunPatience{1000};
    enum class Mark { Written, Changed, Unwritten };
    // Replaces (or, with no replacement, removes) the first item equal to `old` under the file's
    // lock; `toEnd` moves it to the end of the list. Changed when the item is no longer there,
    // unwritten when the list could not be written now (said once in the trace).
    Mark markItem(const QString &profile, const Item &old, const std::optional<Item> &replacement,
                  bool toEnd = false);
    // markItem's result is Written.
    bool replaceItem(const QString &profile, const Item &old, const std::optional<Item> &replacement,
                     bool toEnd = false);
    void configureScheduledItems();
    // A change of the profile's list that waits for no other holder of its lock; a list that cannot
    // be written is traced once for as long as it lasts.
    bool updateListAtLook(const QString &profile, const std::function<bool(Items &)> &change);
    // The start-up migration and clean-up of one list; false when it could not be written.
    bool migrateList(const QString &profile);
    bool cleanListAtStart(const QString &profile);
    // The item of the profile's finished job moved on (or kept to restart); false when the list
    // could not be written.
    bool resetListAfterRun(const QString &profile, const QVariantMap &details);
    // A list left untidied (at the start, after its run) waits to be tidied at the next looks; until
    // then its items do not run. tidyHeldList tries again; true once nothing is left to do.
    void holdForTidying(const QString &profile);
    bool tidyHeldList(const QString &profile);
    // A few looks soon after a look passed over a list, then the ticks again.
    void retrySoonFor(const QSet<QString> &passedOver);
    // A trace line about a profile's list, once for as long as it holds.
    bool traceListOnce(const QString &profile, const QString &line);
    // A repeating item whose time passed while the engine was up, unrun: told in the user's
    // schedule logs once, then moved on.
    void reportMissed(const QString &profile, const Item &item);
    // readItems for the scheduler's own passes: why an item is left out is traced when it first
    // shows, not on every pass (they come every few seconds).
    std::optional<Items> readOwnItems(const QString &profile);
    Item withCompletedPaths(Item item, const QString &profile) const;
    void checkForBatteryPower();

    // Tick helpers. What the look does after an item: go on, end (started or refused), or pass
    // over the rest of that profile's list (its mark could not be written now).
    enum class Look { Passed, Ended, ListBusy };
    Look considerItem(const QString &profile, const Item &item);
    void resetScheduleTimeAsCurrentTimeCrossedScheduleTime(const QString &profile, const Item &item);
    void stopVornCDPBackup();
    void removeNoScheduleFile();
    void skipScheduleOperationDueToConfirmationFailureForScheduleItem(const Item &item);
    void writeLogsForScheduleOperationSkip(const Item &item, const QString &message, bool withViewLogs);

    // Rules.
    bool isSchedulesDisabled() const;
    bool shouldStartScheduleLocalBackup();
    bool shouldSkipScheduleDueToLowBattery() const;
    bool shouldSkipOperationDueToOtherHighPriorityOperationInProgress();
    bool shouldSkipOperationDueQuotaExceededForRsyncUsers();
    QVariantMap notificationDetailsForUser(const QString &user) const;
    QVariantMap profileSettingsEntry(const QString &user, const QString &profile) const;
    QVariantMap operationDetailsForCurrentItem(bool forStop) const;
    void setReason(const QString &reason);

    // Refresh helpers.
    QString scriptPassword() const;
    bool isAccountLoggedInSuccessfully(const QVariantMap &reply);
    void updateUserInfo(const QString &key, const QString &value);
    void writeChangedRemoteManageIPToLoginPlist(const QVariantMap &reply);
    void writeDeduplicationFlowValueIfItIsEnabledInLogin(const QVariantMap &reply);
    void updateQuotaPostScriptCall(const QVariantMap &reply);
    QVariantMap getUpdatedUserDetailsInfo(const QVariantMap &reply) const;
    void updateUserDataAndCurrentSchedularPlist(const QVariantMap &server);
    void updateUserLoginDetailsPlist(const QVariantMap &server);

    // Completion helpers.
    void writeInLogoutStatePath();
    void clearLogoutSessionsOfUser(const QString &user);
    void writePauseStateInFile();

    void runOnPowerThread(std::function<void()> work);

    std::shared_ptr<SchedulerEngineServices> mServices;
    SchedulerSettings mSettings;
    std::shared_ptr<SchedulePower> mPower;

    mutable std::mutex mLock; // the considered job, the reason, the wake date, the profiles
    Considered mConsidered;
    QString mErrorMsg;
    QStringList mProfiles;
    bool mProfilesSet = false;
    QDateTime mScheduledSystemWakeDate;
    QMap<QString, QDateTime> mScriptCalledUserDictPerday;

    std::mutex mSkipLock; // the skips traced, per profile, and the lists held
    QMap<QString, QStringList> mTracedSkips;
    QMap<QString, QStringList> mTracedListTrouble;
    QSet<QString> mMissedReported;               // profile, item and time of each missed run told
    QSet<QString> mUntidied;                     // lists the start-up could not tidy
    QMap<QString, QVariantMap> mAfterRunPending; // lists whose finished item is not moved on yet
    // The first look: an item whose time came after it passed while the engine was up.
    QDateTime mWatchingSince;
    int mSoonRetries = 0;       // the watcher's thread alone
    std::mutex mInProgressLock; // taken to set the flag and to answer the running-backup query
    std::atomic<bool> mInProgress{false};
    std::atomic<bool> mShouldAddViewLogsWithDetail{false};
    std::atomic<bool> mIsScriptCalled{false};
    std::atomic<qint64> mLogsUpdateType{0};
    std::atomic<bool> mHasBattery{false};
    std::atomic<bool> mDidWakeUpSystem{false};
    // A look under way: a start waits on the network (the account refresh) and stops continuous
    // protection in nested event loops, where the watcher's timers fire again.
    std::atomic<bool> mLooking{false};

    QThread *mWatcherThread = nullptr;
    QTimer *mTimer = nullptr;
    QTimer *mLookSoon = nullptr;                  // a look soon after a list changed
    ProfileFolderWatch *mFolderWatcher = nullptr; // the folders of the profiles' lists

    class PowerThread;
    std::unique_ptr<PowerThread> mPowerThread;
};
