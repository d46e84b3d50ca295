#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>

class ZazivurAvevezController;

// Progress reports of the older job path that the engine controller sends outside the jobs: the
// catch-up messages for a windowed application that registers, the size-calculation report and
// the web console's progress items (preparing, stop, transfer).
class LegacyProgressReports {
public:
    static constexpr long kClientTag = 100;
    static constexpr int kPreparingListIntervalMs = 5000;

    explicit LegacyProgressReports(ZazivurAvevezController &controller);

    // {"type": "Progress", "data", "operation", "State", "UserName"}; data "" unless given.
    static QVariantMap progressMessage(const QString &operation, const QString &state, const QString &user,
                                       const QVariant &data = QString());

    // The pause and retry state of the account's jobs, to its windowed applications.
    void UserpauseState(const QString &user);
    void UserRetryState(const QString &user);
    // "FileSizeDidEndCalculationNotification": the scheduled job's set size is known.
    void backupsetSizeCalculationDidFinished();
    // Ends the web console's progress display of an operation on the profile.
    void stopProgressChannel(const QString &opType, const QString &progressType, const QString &profile,
                             const QString &user);
    // A driver job prepares its lists: the repeating 5-s timer of the preparing-list item, kept as
    // the controller's `preparingFileListTimer` and run on the controller's thread; the user
    // information holds "profileName", "userName", "opType" and "pType". One armed before is
    // replaced.
    void runInteractivePreparingListTimer(const QVariantMap &userInfo);
    // One tick: once the job's lists are made the timer stops; otherwise the preparing item goes to
    // every progress channel of the profile's web-console session.
    void interactivePreparingList(const QVariantMap &userInfo);
    // Stops and clears the timer; true when one was armed.
    bool stopPreparingListTimer();

    // State of the scheduled job on this path that the reports read and set.
    bool progressStarted() const { return mProgressStarted; }
    void setProgressStarted(bool value) { mProgressStarted = value; }
    bool shouldSendScheduleProgress() const { return mShouldSendScheduleProgress; }
    void setShouldSendScheduleProgress(bool value) { mShouldSendScheduleProgress = value; }
    bool isRetry() const { return mIsRetry; }
    void setIsRetry(bool value) { mIsRetry = value; }
    bool mIsBackupCancel() const { return mBackupCancel; }
    void setMIsBackupCancel(bool value) { mBackupCancel = value; }

private:
    void sendToUser(const QVariantMap &message, const QString &user);
    // The scheduled job's paused message, as a monitor gets it.
    QVariantMap schedulePausedMessage() const;

    ZazivurAvevezController &mController;
    std::atomic<bool> mProgressStarted{false};
    std::atomic<bool> mShouldSendScheduleProgress{false};
    std::atomic<bool> mIsRetry{false};
    std::atomic<bool> mBackupCancel{false};
};
