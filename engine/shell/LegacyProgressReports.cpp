#include "engine/shell/LegacyProgressReports.h"

#include "engine/driver/DriverState.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyConsoleItems.h"
#include "engine/legacy/LegacyJobController.h"
#include "engine/operations/ProgressChannel.h"
#include "common/platform/NotificationCenter.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

const QString kProgress = QStringLiteral("Progress");

bool isRestoreJob(const QString &job)
{
    return job == QLatin1String("IntRestore") || job == QLatin1String("LocalIntRestore") ||
           job == QLatin1String("VersionRestore");
}

std::shared_ptr<LegacyJobController> jobOf(const QString &job, const QString &user)
{
    return std::dynamic_pointer_cast<LegacyJobController>(UserDS::userDsObject()->controllerForOperation(job, user));
}

} // namespace

LegacyProgressReports::LegacyProgressReports(ZazivurAvevezController &controller)
    : mController(controller)
{
}

QVariantMap LegacyProgressReports::progressMessage(const QString &operation, const QString &state,
                                                   const QString &user, const QVariant &data)
{
    return {{QStringLiteral("type"), kProgress},
            {QStringLiteral("data"), data},
            {QStringLiteral("operation"), operation},
            {QStringLiteral("State"), state},
            {QStringLiteral("UserName"), user}};
}

void LegacyProgressReports::sendToUser(const QVariantMap &message, const QString &user)
{
    mController.sendDataTagToProfileForUser(message, kClientTag, QString(), user);
}

QVariantMap LegacyProgressReports::schedulePausedMessage() const
{
    const ZazivurAvevezController::DriverJob job = mController.driverJob();
    const QVariantMap &stored = job.pauseData;
    QVariantMap message = stored.isEmpty() ? progressMessage(job.opType, QStringLiteral("InProgress"),
                                                             job.schedulerUser, QVariant())
                                           : stored;
    QVariantMap data = stored.value(QStringLiteral("data")).toMap();
    data.insert(QStringLiteral("Pause"), QStringLiteral("pause"));
    message.insert(QStringLiteral("data"), data);
    return message;
}

void LegacyProgressReports::UserpauseState(const QString &user)
{
    for (const QString &job : UserDS::userDsObject()->operationsRunningForUser(user)) {
        if (isRestoreJob(job))
            continue;
        const auto controller = jobOf(job, user);
        if (!controller)
            continue;
        if (controller->mBackupPaused()) {
            QVariantMap message = controller->getPauseStateInfo();
            QVariantMap data = message.value(QStringLiteral("data")).toMap();
            data.insert(QStringLiteral("Pause"), QStringLiteral("pause"));
            message.insert(QStringLiteral("data"), data);
            sendToUser(message, user);
        } else if (job == QLatin1String("IntLocalBackup") && controller->isWifdUredodFor3MBFilesStarted()) {
            const ZazivurAvevezController::DriverJob driver = mController.driverJob();
            sendToUser(progressMessage(driver.opType, QStringLiteral("Start"), driver.schedulerUser), user);
        }
    }
    const ZazivurAvevezController::DriverJob driver = mController.driverJob();
    if (user != driver.schedulerUser || !driver.scheduled)
        return;
    setShouldSendScheduleProgress(true);
    const bool cdp = driver.continuous;
    if (driver.paused && !cdp) {
        sendToUser(schedulePausedMessage(), user);
    } else if (!progressStarted() && !driver.progressStarted && !(cdp && !driver.smallFilesStarted)) {
        sendToUser(progressMessage(driver.opType, QStringLiteral("Start"), driver.schedulerUser),
                   mController.gQuarvelUserName());
    }
}

void LegacyProgressReports::UserRetryState(const QString &user)
{
    for (const QString &job : UserDS::userDsObject()->operationsRunningForUser(user)) {
        const auto controller = jobOf(job, user);
        if (!controller || !controller->isRetry())
            continue;
        const QString operation = job == QLatin1String("IntRestore") && controller->mIsLocalDiskRestore()
                                      ? QStringLiteral("IntLocalRestore")
                                      : job;
        const QVariantMap stored = controller->getPauseStateInfo();
        sendToUser(stored.contains(QStringLiteral("State")) ? stored
                                                            : progressMessage(operation, QStringLiteral("Start"), user),
                   user);
        sendToUser(progressMessage(operation, QStringLiteral("Retry"), user), user);
    }
    const ZazivurAvevezController::DriverJob driver = mController.driverJob();
    if (user != driver.schedulerUser || !driver.scheduled || !(isRetry() || driver.retry))
        return;
    setShouldSendScheduleProgress(true);
    const QString signedIn = mController.gQuarvelUserName();
    const QVariantMap &stored = driver.pauseData;
    if (stored.contains(QStringLiteral("type")))
        sendToUser(stored, user);
    else
        sendToUser(progressMessage(driver.opType, QStringLiteral("Start"), driver.schedulerUser), signedIn);
    sendToUser(progressMessage(driver.opType, QStringLiteral("Retry"), driver.schedulerUser), signedIn);
}

void LegacyProgressReports::backupsetSizeCalculationDidFinished()
{
    const ZazivurAvevezController::DriverJob driver = mController.driverJob();
    if (driver.continuous)
        return;
    const QVariantMap message =
        progressMessage(driver.opType, QStringLiteral("SizeCalculated"), driver.schedulerUser);
    mController.sendDataTagToProfile(message, kClientTag, QString());
    setProgressStarted(true);
    if (!shouldSendScheduleProgress()) {
        const QString console = mController.profileNameForConsole();
        if (console.isEmpty() || UserDS::userDsObject()->userLoggedInProfile(console) != driver.schedulerUser)
            return;
        setShouldSendScheduleProgress(true);
    }
    sendToUser(message, mController.gQuarvelUserName());
}

void LegacyProgressReports::stopProgressChannel(const QString &opType, const QString &progressType,
                                                const QString &profile, const QString &user)
{
    const auto channel = UserDS::userDsObject()->connChannelForProfile(profile);
    if (!channel)
        return;
    const QString item = LegacyConsoleItems::stopItem(opType, user, progressType);
    for (const auto &progress : channel->progressChannels()) {
        if (!progress)
            continue;
        progress->requestQueue().removeAllObjects();
        progress->requestQueue().enqueueObject(item);
        stopPreparingListTimer();
        mController.setRemoteBackupStop(false);
    }
    if (mController.isRestore())
        return;
    const bool failed = mIsBackupCancel() || mController.mFailureCount() != 0;
    NotificationCenter::defaultCenter().postNotification(
        QStringLiteral("profileBlocked"), nullptr,
        {{QStringLiteral("Status"), failed ? QStringLiteral("1") : QStringLiteral("0")},
         {QStringLiteral("Type"), QStringLiteral("BackupStatus")},
         {QStringLiteral("Profile"), profile}});
}

void LegacyProgressReports::runInteractivePreparingListTimer(const QVariantMap &userInfo)
{
    const auto arm = [this, userInfo] {
        stopPreparingListTimer();
        auto *timer = new QTimer(&mController);
        timer->setInterval(kPreparingListIntervalMs);
        QObject::connect(timer, &QTimer::timeout, timer, [this, userInfo, timer] {
            // A tick still queued for a timer stopped meanwhile pushes nothing.
            if (mController.preparingFileListTimer() == timer)
                interactivePreparingList(userInfo);
        });
        mController.setPreparingFileListTimer(timer);
        timer->start();
    };
    // The timer runs where the controller's events do.
    if (QThread::currentThread() == mController.thread())
        arm();
    else
        QMetaObject::invokeMethod(&mController, arm, Qt::QueuedConnection);
}

void LegacyProgressReports::interactivePreparingList(const QVariantMap &userInfo)
{
    bool listsMade = false;
    {
        DriverState &state = mController.driverState();
        std::lock_guard lock(state.lock());
        listsMade = state.mFilesEnumerationDone;
    }
    if (listsMade) {
        stopPreparingListTimer();
        return;
    }
    if (userInfo.size() < 4)
        return;
    const auto channel = UserDS::userDsObject()->connChannelForProfile(
        userInfo.value(QStringLiteral("profileName")).toString());
    if (!channel)
        return;
    LegacyConsoleItems::queueOnEveryChannel(
        *channel,
        LegacyConsoleItems::preparingItem(userInfo.value(QStringLiteral("opType")).toString(),
                                          userInfo.value(QStringLiteral("userName")).toString(),
                                          userInfo.value(QStringLiteral("pType")).toString()),
        false);
}

bool LegacyProgressReports::stopPreparingListTimer()
{
    const QPointer<QTimer> timer = mController.preparingFileListTimer();
    mController.setPreparingFileListTimer(nullptr);
    if (!timer)
        return false;
    // The timer lives on the thread that scheduled it.
    const auto end = [timer] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    };
    if (timer->thread() == QThread::currentThread())
        end();
    else
        QMetaObject::invokeMethod(timer, end, Qt::QueuedConnection);
    return true;
}
