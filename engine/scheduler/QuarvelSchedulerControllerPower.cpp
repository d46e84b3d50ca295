// Sleep, wake and power-off around scheduled jobs.
#include "engine/scheduler/QuarvelSchedulerController.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QFile>

#include <condition_variable>
#include <deque>
#include <thread>

namespace {

void scheduleTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(message, true);
}

QString format(const QString &pattern, const QVariantList &args)
{
    return ZPLoggerSupport::stringWithFormat(pattern, args);
}

constexpr int kOngoingJobWakeSeconds = 40;
constexpr int kSleepDelaySeconds = 6;
constexpr int kUnreadSettingsSleepDelaySeconds = 3;
constexpr int kRetrySeconds = 10;
constexpr int kUnreadSettingsRetrySeconds = 6;
// A system that sleeps only after hours of idle time still gets its retry within the hour.
constexpr qint64 kLongestRetrySeconds = 3600;

} // namespace

// One worker for the waits of putting the machine back to sleep and for the power-off, so that
// neither holds up the completion of the operation that asked for it.
class QuarvelSchedulerController::PowerThread {
public:
    PowerThread() : mThread([this] { run(); }) {}
    ~PowerThread()
    {
        {
            std::lock_guard lock(mLock);
            mStopping = true;
        }
        mWake.notify_all();
        mThread.join();
    }
    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(mLock);
            mWork.push_back(std::move(work));
        }
        mWake.notify_all();
    }
    void waitIdle()
    {
        std::unique_lock lock(mLock);
        mIdle.wait(lock, [this] { return mWork.empty() && !mBusy; });
    }

private:
    void run()
    {
        std::unique_lock lock(mLock);
        for (;;) {
            mWake.wait(lock, [this] { return mStopping || !mWork.empty(); });
            if (mWork.empty())
                return;
            std::function<void()> work = std::move(mWork.front());
            mWork.pop_front();
            mBusy = true;
            lock.unlock();
            try {
                work();
            } catch (...) {
                scheduleTrace(QStringLiteral("Found Exception while handling the machine's power"));
            }
            lock.lock();
            mBusy = false;
            mIdle.notify_all();
        }
    }

    std::mutex mLock;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::deque<std::function<void()>> mWork;
    bool mBusy = false;
    bool mStopping = false;
    std::thread mThread;
};

QuarvelSchedulerController::QuarvelSchedulerController(std::shared_ptr<SchedulerEngineServices> services,
                                                       SchedulerSettings settings,
                                                       std::shared_ptr<SchedulePower> power)
    : mServices(std::move(services)), mSettings(std::move(settings)),
      mPower(power ? std::move(power) : std::make_shared<LogindSchedulePower>())
{
}

QuarvelSchedulerController::~QuarvelSchedulerController()
{
    stopScheduleWatching();
    waitForPowerWork();
}

void QuarvelSchedulerController::runOnPowerThread(std::function<void()> work)
{
    {
        std::lock_guard lock(mLock);
        if (!mPowerThread)
            mPowerThread = std::make_unique<PowerThread>();
    }
    mPowerThread->post(std::move(work));
}

void QuarvelSchedulerController::waitForPowerWork()
{
    PowerThread *thread = nullptr;
    {
        std::lock_guard lock(mLock);
        thread = mPowerThread.get();
    }
    if (thread)
        thread->waitIdle();
}

bool QuarvelSchedulerController::shouldWakeForUser(const QString &user, const QString &profile) const
{
    return QuarvelSignInDetails::userSettings(user, profile)
        .value(QStringLiteral("SleepWakeupModeKey"))
        .toBool();
}

bool QuarvelSchedulerController::shouldPreventSystemSleepForOngoingScheduleOperation()
{
    const Considered c = considered();
    if (!mInProgress || !shouldWakeForUser(c.user, c.profile))
        return false;
    QString error;
    const bool woken = mPower->scheduleWake(now().addSecs(kOngoingJobWakeSeconds), &error);
    mDidWakeUpSystem = woken;
    scheduleTrace(
        format(QStringLiteral("Waking system due to ongoing schedule backup operation %d"), {woken ? 1 : 0}));
    if (!woken)
        scheduleTrace(QStringLiteral("The wake is skipped: %1").arg(error));
    return true;
}

void QuarvelSchedulerController::wakeSystemForUpcomingScheduleOperation()
{
    QDateTime limit = now().addYears(10);
    bool found = false;
    for (const QString &profile : profiles()) {
        const auto items = readOwnItems(profile);
        if (!items)
            continue;
        for (const Item &item : *items) {
            if (item.scheduleTime().isValid() && item.scheduleTime() < limit &&
                shouldWakeForUser(item.accountName(), profile)) {
                limit = item.scheduleTime();
                found = true;
            }
        }
    }
    if (!found) {
        mDidWakeUpSystem = false;
        return;
    }
    {
        std::lock_guard lock(mLock);
        mScheduledSystemWakeDate = limit;
    }
    QString error;
    const bool woken = mPower->scheduleWake(limit, &error);
    mDidWakeUpSystem = woken;
    scheduleTrace(format(QStringLiteral("Scheduling waking system for scheduled backup operation %d"),
                         {woken ? 1 : 0}));
    if (!woken)
        scheduleTrace(QStringLiteral("The wake is skipped: %1").arg(error));
}

void QuarvelSchedulerController::resetScheduledSleep()
{
    std::lock_guard lock(mLock);
    if (mScheduledSystemWakeDate.isValid() && mScheduledSystemWakeDate > now()) {
        scheduleTrace(
            QStringLiteral("Resetting scheduled wake, system removed from sleep before schedule wake"));
        mScheduledSystemWakeDate = QDateTime();
        mDidWakeUpSystem = false;
    }
}

namespace {

// The user a power request of the profile is decided for; nothing (and why) for a profile the
// machine has no account for, whose request is never made with the engine's own rights.
std::optional<ChildUser> powerRequester(const QString &profile, QString *why)
{
    Result<ChildUser> user = ChildUser::forName(profile);
    if (!user) {
        *why = QStringLiteral("the profile \"%1\" has no user account to ask for: %2")
                   .arg(profile, user.error());
        return std::nullopt;
    }
    return user.value();
}

// The refusal in the session log of the job that asked, with its user's rights.
void tellSessionLog(const QString &sessionLog, const QString &profile, const QString &line)
{
    if (sessionLog.isEmpty())
        return;
    const Result<bool> written = QuarvelOperationFileAccess::appendBytes(
        sessionLog, (QLatin1Char('\n') + line + QLatin1Char('\n')).toUtf8(), profile);
    if (!written)
        scheduleTrace(QStringLiteral("The session log %1 was not told: %2").arg(sessionLog, written.error()));
}

} // namespace

void QuarvelSchedulerController::putSystemToSleepPostScheduleOperation(const QString &profile,
                                                                       const QString &sessionLog)
{
    {
        std::lock_guard lock(mLock);
        mScheduledSystemWakeDate = QDateTime();
    }
    QString error;
    const std::optional<SleepSettings> settings = mPower->sleepSettings(&error);
    std::this_thread::sleep_for(mSettings.sleepAfterJobDelay);
    scheduleTrace(format(QStringLiteral("sleep preference info %@"),
                         {settings ? QVariant(settings->description()) : QVariant()}));
    if (!settings)
        scheduleTrace(QStringLiteral("The system's sleep settings were not read: %1").arg(error));
    const QString idleMarker = StandardPath::standardize(SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("SystemIdleStateFilePath")), profile));
    if (!QFile::exists(idleMarker)) {
        scheduleTrace(
            QStringLiteral("Skipping putting System to sleep after schedule operation as system currently "
                           "not in idle state"));
        mDidWakeUpSystem = false;
        return;
    }
    scheduleTrace(
        QStringLiteral("Putting System to sleep after schedule operation due to force wake as system in "
                       "idle state"));
    using Result = SchedulePower::SleepResult;
    const std::optional<ChildUser> requester = powerRequester(profile, &error);
    const auto sleepAfter = [&](int seconds) {
        return requester ? mPower->sleepAfter(seconds, *requester, &error) : Result::Error;
    };
    // Sooner when the system's settings could not be read; the retry waits the system's own idle
    // sleep time (minutes taken as seconds), 10 s when the system never sleeps by itself.
    Result result = sleepAfter(settings ? kSleepDelaySeconds : kUnreadSettingsSleepDelaySeconds);
    switch (result) {
    case Result::Success:
        scheduleTrace(QStringLiteral("Putting system into sleep mode sucessfully"));
        break;
    case Result::Error:
        scheduleTrace(QStringLiteral("Putting system into sleep mode failed"));
        break;
    case Result::Unknown:
        scheduleTrace(QStringLiteral("Putting system into sleep mode failed due to unknown error"));
        break;
    case Result::NotReady: {
        const qint64 timer = settings ? settings->sleepTimerMinutes() : 0;
        result = sleepAfter(!settings   ? kUnreadSettingsRetrySeconds
                            : timer > 0 ? int(qMin<qint64>(timer, kLongestRetrySeconds))
                                        : kRetrySeconds);
        switch (result) {
        case Result::Success:
            scheduleTrace(QStringLiteral("Retry:Putting system into sleep mode sucessfully"));
            break;
        case Result::Error:
            scheduleTrace(QStringLiteral("Retry:Putting system into sleep mode failed"));
            break;
        case Result::NotReady:
            scheduleTrace(QStringLiteral("Retry:Putting system into sleep mode not ready failed"));
            break;
        case Result::Unknown:
            scheduleTrace(QStringLiteral("Retry:Putting system into sleep mode failed due to unknown error"));
            break;
        }
        break;
    }
    }
    if (result != Result::Success) {
        scheduleTrace(error);
        tellSessionLog(
            sessionLog, profile,
            QStringLiteral("The computer was not put back to sleep after the scheduled job: %1").arg(error));
    }
    mDidWakeUpSystem = false;
}

void QuarvelSchedulerController::shutDownSystem(const QString &profile, const QString &sessionLog)
{
    scheduleTrace(QStringLiteral("You have selected full power shutdown option, now Mac is shutting down."));
    QString error;
    const std::optional<ChildUser> requester = powerRequester(profile, &error);
    if (requester && mPower->powerOff(*requester, &error))
        return;
    scheduleTrace(QStringLiteral("The power-off was refused: %1").arg(error));
    tellSessionLog(sessionLog, profile,
                   QStringLiteral("The computer was not powered off after the scheduled job: %1").arg(error));
}
