#pragma once

#include "common/platform/ProfileOwner.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "engine/foundation/ProfileContext.h"
#include "engine/operations/QuarvelLogsDataModel.h"
#include "engine/runner/QuarvelCoreOperationStatsModel.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class ClientOnlineLogController;
class ConnectedChannels;
class QDomDocument;
class QDomElement;
class QuarvelFileProgressReport;
class QuarvelOperationDataModel;
class QuarvelScheduleLogsController;
class QuarvelUserData;

// Everything one backup or restore leaves behind as logs: the detail log of the run with its error
// log ("_info") and summary, the XML session record of the day, the session log and upload record
// of online runs, the messages to the applications at start and end, the schedule follow-up, and
// the web console's progress and dashboard status. The core operation controller owns one per
// operation and drives it at set-up, at the start, per file or error, and at completion.
//
// Progress lines and removals run one at a time under the logs' lock, in the caller's thread; the
// completion runs on the caller's thread once the engine runs have ended.
class QDomDocument;
class QDomElement;

class QuarvelOperationLogsController {
public:
    // Adds one record (made by `makeRecord` in the file's document) to a day file of session
    // records, for the profile's user: the file is read, extended and written whole while its
    // folder is locked (a lock that holds up that folder's writers alone); a file that cannot be
    // read starts a new day.
    static bool appendRecordToDayFile(const QString &path, const ProfileOwner &profile,
                                      const std::function<QDomElement(QDomDocument &)> &makeRecord);
    // The view-logs code of an operation type (0-3) and start type (0 interactive, 1 scheduled,
    // 2 continuous, 3 console).
    static qint64 operationCodeFor(qint32 type, qint32 start);
    // Elements of a record: a text, and a CDATA text that stays well-formed whatever it holds.
    static QDomElement recordTextElement(QDomDocument &document, const QString &name, const QString &text);
    static QDomElement recordCDataElement(QDomDocument &document, const QString &name, const QString &text);

    // The details of initializeLogsInfoWithUserData: {"opModelData", "restoreSetDictionary"}.
    struct LogsDetails {
        std::shared_ptr<QuarvelOperationDataModel> opModelData;
        QVariantMap restoreSetDictionary;
        // The operation's profile as its request found it; without it the profile is looked up.
        std::optional<ProfileContext> profileContext;
    };

    // A scheduled job that did not run, as the scheduler describes it.
    struct ScheduleItem {
        QString profile;
        // May hold "<name>: <more>"; the part before ": " is the account.
        QString userName;
        QString quarvelUserName;
        qint32 scheduleType = 0; // 0 backup, 1 restore
        qint32 backupType = 0;   // 0 online, 1 local, 2 network drive
    };

    // A status post of the console's polling flow. Only HTTPS addresses are ever handed over; the
    // poster verifies the server's certificate.
    struct DashboardPost {
        QString url;
        QByteArray body{};
        QMap<QString, QString> headers{};
        int timeoutSeconds = 100;
    };
    using DashboardReply = std::function<void(bool ok, const QByteArray &reply)>;
    using DashboardPoster = std::function<void(const DashboardPost &post, DashboardReply reply)>;
    // Posts through the current poster; a non-HTTPS address is refused (reply false) unsent.
    static void postToDashboard(const DashboardPost &post, DashboardReply reply);

    QuarvelOperationLogsController();
    ~QuarvelOperationLogsController();
    QuarvelOperationLogsController(const QuarvelOperationLogsController &) = delete;
    QuarvelOperationLogsController &operator=(const QuarvelOperationLogsController &) = delete;

    // ---- Operation logs ----
    void initializeLogsInfoWithUserData(const std::shared_ptr<QuarvelUserData> &user, const QString &profile,
                                        const LogsDetails &details);
    void updateTaskStartStatusInLogFiles();
    // A line (null for none) and/or an error record; a flush writes both buffers out.
    void updateProgressInLogsFileWithMsg(const QString &line, const QuarvelOperationErrorDataModel *error,
                                         bool flush);
    void removeSuccessFileEntries(const QStringList &paths);
    // Items of the set the run left out (links): the summary counts them.
    void countSkippedItems(qint64 count) { mSkippedItems += count; }
    qint64 skippedItemCount() const { return mSkippedItems; }
    // Completion status 0 completed, 2 failed, 3 cancelled, and the completion dictionary.
    void updateCompleteStatusInInLogFiles(int completionStatus, const QVariantMap &statusData);
    void writeTraceWithString(const QString &text, bool shouldWriteImmediately) const;
    void writeOperationTraceWithString(const QString &text, bool shouldWriteImmediately) const;

    // ---- Final status and report texts ----
    void setOperationStatusAfterFinish(int completionStatus);
    void setOperationStatus(qint64 code, const QString &status, const QString &finalStatus);
    void setFileCountInfoStrForAllLogs();
    QString getCutOfTime() const;
    QString setReasonForCancel() const;
    QString getBandwidthThrottleVale() const;

    // ---- XML session records ----
    QString logXmlFilePath() const;
    QDomElement createRecordsNodeWithDataForXmlFile(QDomDocument &document) const;
    void createViewLogsXmlFile();
    void setOperationCode();

    // ---- Desktop report, messages and schedule follow-up ----
    void initializeDesktopBackupReport();
    void updateTaskCompleteStatusInDesktopBackupReport();
    // Why a failed run failed, for the completion message when no error record says it.
    QString failureReason() const;
    void updateClientWithCompleteStatus(const QVariantMap &statusData);
    void showProgressInViewLogs();
    // Internal types: 10 view-log entry, 37 completion, 1 other monitor messages.
    void sendTCPMessageWithData(const QVariantMap &message, int type, const QString &profile);
    void updateOnlineBackupSuccessTimeForFailedDaysDesktopNotification();
    void updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(
        int status, const QString &failureMessage, const QDateTime &scheduleTime);
    void displayScheduleLogs(const ScheduleItem &item, const QString &error, bool shouldAddViewLogs);
    // The account and profile of a schedule item, for the scheduler's own records of a job it
    // ended (the failed-days record of a cut-off) without the logs of a run.
    void setScheduleAccount(const ScheduleItem &item);
    void setDataAndShowSchLogs(const QString &message, bool withDetails, bool shouldDisplayEmailNotification);

    // ---- Web console (RemoteDashboardLogs) ----
    void startUpdatingRemoteWithPreparingFileList();
    void sendRemotePreparingFileList();
    // One reported file to the console's progress; its whole progress data is read only when a
    // report is due.
    void sendRemoteOperationProgressWithData(const QuarvelFileProgressReport &file, bool enumCompleted);
    void completeUpdatingRemoteProgressChannel();
    void createDashboardLogs();
    void updateDashboardLogsWithProgress(int progress, qint64 status);
    QString createLastBackupStatusForDashboard(int progress, qint64 status) const;
    void updateLastStatusInAdminConsoleLogs();
    void sendLastActivityStatusAdminNotification();
    bool shouldUpdateAccountDashboardLogs();

    // ---- Accessors ----
    std::shared_ptr<QuarvelUserData> userObject() const { return mUserObject; }
    QuarvelCoreOperationStatsModel operationStatsModel() const { return mOperationStatsModel; }
    std::optional<QuarvelOperationErrorDataModel> errorDataModel() const { return mErrorDataModel; }
    std::shared_ptr<QuarvelOperationDataModel> opDataModel() const { return mOpDataModel; }
    std::shared_ptr<QuarvelLogsDataModel> logsDataModel() const { return mLogsDataModel; }
    std::shared_ptr<QuarvelScheduleLogsController> schLogsController() const;
    void setSchLogsController(std::shared_ptr<QuarvelScheduleLogsController> controller);
    bool notifySpecialFailureState() const { return mNotifySpecialFailureState; }
    void setNotifySpecialFailureState(bool notify) { mNotifySpecialFailureState = notify; }
    // While set, updateCompleteStatusInInLogFiles keeps the applications' completion message until
    // sendHeldCompletionMessage(), so its owner can finish the run (and free its slot) first.
    void setHoldsCompletionMessage(bool holds) { mHoldsCompletionMessage = holds; }
    void sendHeldCompletionMessage();
    bool stopUpdatingRemoteWithPreparingFileList() const { return mStopUpdatingRemoteWithPreparingFileList; }
    qint32 LogsUpdateType() const { return mLogsDataModel->LogsUpdateType(); }
    void setLogsUpdateType(qint32 type) { mLogsDataModel->setLogsUpdateType(type); }
    double remoteProgressLastCompletedPercentage() const;
    // The preparing item's period (10 s) and the least time between progress items (5 s); tests
    // shorten them.
    void setRemotePreparingInterval(std::chrono::milliseconds interval) { mPreparingInterval = interval; }
    void setRemoteProgressPeriod(std::chrono::milliseconds period) { mProgressPeriod = period; }

private:
    friend class QuarvelOperationLogsControllerTestAccess;
    enum class ErrorInput { None, Record, Newline };

    // How the console's dashboard status is posted: through the engine's proxy-aware HTTPS wrapper
    // unless another poster is held.
    static std::mutex sPosterLock;
    static DashboardPoster sPoster;
    static DashboardPoster currentPoster();

    // Operation logs
    void setOperationDetails();
    void setLocation();
    void setOptype();
    void setDetailTypeAndDataSetArray();
    void setStartType();
    void setVersionAndOtherStr();
    void createDetailsFileForLogs();
    void writeProgress(const QString &line, ErrorInput kind, const QString &errorText, bool flush);
    void removeSuccesfileEntries();
    void writeDataAtTheOffSet(const QString &path, const QString &text);
    void releaseLogReserve();
    void createSummaryFileForLogs();
    void updateTaskCompleteStatusInDetailsLogsFile();
    void appendSessionLog(const QString &line);
    QString detailsFolder() const;
    QString cutOffPhrase() const;

    // Schedule follow-up
    void initializeSchLogsInfoWithUserData(const ScheduleItem &item);
    void setUserDataWithUserName(const QString &user, const QString &profile);
    void setMpcName();
    void setServerRootAndDeviceID();
    std::shared_ptr<QuarvelOperationDataModel> setOperationForSch(qint32 scheduleType,
                                                                  qint32 backupType) const;
    void showLogsWitMsg(const QString &error, bool shouldAddViewLogs);
    QString uploadFolder() const;

    // Web console
    QVariantMap remoteItem(const QString &description) const;
    QString remoteItemXml(const QVariantMap &item) const;
    std::shared_ptr<ConnectedChannels> connectedChannel() const;
    void stopPreparingThread();
    // The logs' profile for their file steps: as the operation's request found it, else by name.
    ProfileOwner fileOwner() const;

    std::shared_ptr<QuarvelUserData> mUserObject;
    QuarvelCoreOperationStatsModel mOperationStatsModel;
    std::shared_ptr<QuarvelOperationDataModel> mOpDataModel;
    std::optional<QuarvelOperationErrorDataModel> mErrorDataModel;
    std::shared_ptr<QuarvelLogsDataModel> mLogsDataModel;
    mutable std::mutex mSchLock;
    std::shared_ptr<QuarvelScheduleLogsController> mSchLogsController;
    std::unique_ptr<ClientOnlineLogController> mSessionLogKeeper;
    engine::EngineSupportFileManager mPaths;
    ProfileOwner mFileOwner{QString()};

    QString mErrorBuffer;
    QString mDetailBuffer;
    quint64 mWriteOffset = 0;
    bool mInsertMode = false;
    // Space kept back on the details log's disk for its end and summary: a run that fills the disk
    // (a restore into a home) still closes its log and says why it ended.
    QString mReservePath;
    // Set when the details log could not take more: what it lacks is said once at its end.
    QString mLogShortReason;
    qint64 mUnrecordedBytes = 0;
    bool mClosingLog = false;
    QString mDoneWord;
    QStringList mDataSet;
    bool mHasDataSet = false;
    QString mVersion = QStringLiteral("");
    QString mReleaseDate = QStringLiteral("");
    QString mComputerName = QStringLiteral("");
    QString mLocationType = QStringLiteral("");
    bool mCalledFromSkip = false;
    std::atomic<bool> mNotifySpecialFailureState{false};
    std::atomic<qint64> mSkippedItems{0};
    bool mHoldsCompletionMessage = false;
    std::optional<QVariantMap> mHeldCompletion;
    mutable std::mutex mRetainLock;
    QStringList mUpdateRetainEntries;

    // Web console state: the preparing thread, the stop flag and the rate limit.
    std::atomic<bool> mStopUpdatingRemoteWithPreparingFileList{false};
    mutable std::mutex mRemoteLock;
    std::condition_variable mRemoteWake;
    std::thread mPreparingThread;
    std::chrono::milliseconds mPreparingInterval{10000};
    std::chrono::milliseconds mProgressPeriod{5000};
    QDateTime mRemoteProgressLastUpdateDate;
    double mRemoteProgressLastCompletedPercentage = 0;
    bool mPollingQueuesEmptied = false;

    // One writer of the logs at a time, in the caller's thread (a file line is written per file).
    std::recursive_mutex mLogLock;
};
