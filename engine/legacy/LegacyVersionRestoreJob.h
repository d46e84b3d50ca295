#pragma once

#include "engine/legacy/LegacyJobController.h"
#include "engine/legacy/LegacyJobProgressMessages.h"

#include "common/account/AccountDetails.h"
#include "engine/operations/VersionRestoreController.h"
#include "engine/runner/QuarvelEngineTimings.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The restore of one chosen file version ("VersionRestore", kept as "IntRestore"): one run of the
// version restore controller with the job's account, its "Progress" start and end to the
// account's applications, the version controller's own messages, the closing steps of the job's
// session and one end reported to the shell. A stop ends the run as cancelled. An account of the
// rsync kind keeps its versions as nightly snapshots: its version goes to the account's own
// restore job, which this job starts and forwards to.
class ClientOnlineLogController;

class LegacyVersionRestoreJob : public LegacyJobController, private VersionRestoreProtocol {
public:
    struct Plan {
        // Without a reason the job runs.
        QString failure;
        AccountDetails account{};
        QString executable{};
        QString restoreDestination{};
        QString proxySettingsFile{};
        QString sessionLogFolder{};
        // A version from a local drive or Wi-Fi device: the folder on it the engine reads from,
        // and the version's path below that folder.
        QString localDevice{};
        QString localPath{};
        std::optional<QuarvelEngineTimings> timings{};
        std::chrono::milliseconds finishDelay{1000};
        // The version is restored by the account's restore job instead (an rsync account).
        bool byRestoreJob = false;
    };
    using Planner = std::function<Plan(const LegacyJobStart &start)>;

    // `restoreJob` makes the account's restore job for a plan that asks for it.
    LegacyVersionRestoreJob(LegacyJobStart start, std::shared_ptr<LegacyJobDelegate> delegate, Planner planner,
                            LegacyJobFactory restoreJob = {});
    ~LegacyVersionRestoreJob() override;

    void start() override;
    void stopProcess() override;
    void pauseProcess() override {}
    void resumeProcess() override {}
    QVariantMap getPauseStateInfo() const override
    {
        return mRestoreJob ? mRestoreJob->getPauseStateInfo() : mPauseStateData;
    }

    // The version the request names ("versionFilePath", "versionSelected", "fileSize",
    // "sizeInBytes", "modificationDate").
    static QVVersion versionOf(const QVariantMap &request);

private:
    AccountDetails UserObject() const override { return mPlan.account; }
    QString OnlineNickName() const override { return mStart.nickName; }
    QString OnlineDeviceId() const override { return mStart.deviceId; }
    bool isDedupTrashRestore() const override { return mStart.dedupTrashRestore; }
    OnlineLogController *OnlinelogCotroller() override;
    void sendVersionRestoreMessage(const QVariantMap &message) override;
    void operationDidStart(VersionRestoreController &controller) override;
    void operationDidReceiveData(const QVariantMap &progress, VersionRestoreController &controller) override;
    void sendSessionLogInformationWithOperation(const QString &operation, qint64 totalFileCount,
                                                qint64 syncFileCount, const QString &sessionLogFilePath,
                                                const QString &duration) override;
    void postLogNotification(const QString &operation, const QString &event, const QString &status,
                             const QString &time, const QString &remaining) override;
    void deleteControllerObj(VersionRestoreController &controller) override;

    void send(const QString &state, const QVariant &data, bool consoleOnly = false);
    QString operationName() const;
    void end(const QString &state, const QString &errorText, const QString &statusText);

    LegacyJobStart mStart;
    std::weak_ptr<LegacyJobDelegate> mDelegate;
    Planner mPlanner;
    LegacyJobFactory mRestoreJobFactory;
    std::shared_ptr<LegacyJobController> mRestoreJob;
    Plan mPlan;
    std::unique_ptr<VersionRestoreController> mController;
    // The session log of this job, the one the version restore keeps its messages and status in.
    std::unique_ptr<ClientOnlineLogController> mSessionLog;
    LegacyJobProgressMessages::InProgressPacing mPacing;
    QVariantMap mPauseStateData;
    QString mStartTime;
    bool mCancelled = false;
    bool mEnded = false;
};
