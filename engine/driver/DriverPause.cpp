#include "engine/driver/DriverPause.h"

#include "engine/driver/DriverPaths.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/ProfileThrottleFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PathComponent.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(line, true);
}

} // namespace

DriverPause::DriverPause(DriverState &state, DriverLink *link)
    : mState(state), mLink(link), mNow([] { return QDateTime::currentDateTime(); })
{
}

std::pair<QString, QString> DriverPause::throttleOwner() const
{
    std::lock_guard lock(mState.lock());
    return {mState.currentDaemonOperationProfile, mState.gQuarvelUserName};
}

void DriverPause::writeThrottle(const QString &value)
{
    const auto [profile, account] = throttleOwner();
    if (account.isEmpty() || !isOnePathComponent(account))
        return;
    // The job's engines run as the profile's user and read these files: they are that user's.
    if (!ProfileThrottleFiles::write(profile, account, value))
        trace(QStringLiteral("The throttle files of %1 are not written").arg(account));
}

void DriverPause::resetWithoutReport()
{
    mButton.paused = true;
    mButton.reportChange = false;
    pauseResume();
}

void DriverPause::followState()
{
    bool paused = false;
    {
        std::lock_guard lock(mState.lock());
        paused = mState.isPause;
    }
    if (paused == mButton.paused)
        return;
    const bool report = mButton.reportChange;
    mButton =
        paused
            ? Button{true, report, QStringLiteral("QV_resume.png"), QStringLiteral("Resume backup operation")}
            : Button{false, report, QStringLiteral("QV_pause.png"), QStringLiteral("Pause backup operation")};
}

void DriverPause::pauseResume()
{
    trace(QStringLiteral("Reset Pause states"));
    const bool report = mButton.reportChange;
    mButton.reportChange = true;
    if (!mButton.paused) {
        setPauseState(true);
        const auto [profile, account] = throttleOwner();
        const QString held = isOnePathComponent(account)
                                 ? ProfileThrottleFiles::read(profile, account).value_or(QString())
                                 : QString();
        {
            std::lock_guard lock(mState.lock());
            mState.isPause = true;
            mState.mCurrentThrottleValue = held;
            mState.mPauseStarted = mNow();
        }
        mButton = {true, true, QStringLiteral("QV_resume.png"), QStringLiteral("Resume backup operation")};
        writeThrottle(QStringLiteral("-1"));
        if (report && mLink)
            mLink->sendToMonitors({{QStringLiteral("type"), QStringLiteral("SetPauseState")},
                                   {QStringLiteral("data"), QStringLiteral("")}},
                                  100);
        return;
    }
    setPauseState(false);
    QString held;
    {
        std::lock_guard lock(mState.lock());
        mState.isPause = false;
        held = mState.mCurrentThrottleValue;
        if (mState.mPauseStarted.isValid()) {
            mState.mTotalPausedTime += double(mState.mPauseStarted.msecsTo(mNow())) / 1000.0;
            mState.mPauseStarted = QDateTime();
        }
    }
    mButton = {false, true, QStringLiteral("QV_pause.png"), QStringLiteral("Pause backup operation")};
    // Nothing was ever held: the files keep their value rather than becoming empty.
    if (!held.isEmpty())
        writeThrottle(held);
    if (report && mLink)
        mLink->sendToMonitors({{QStringLiteral("type"), QStringLiteral("SetResumeState")},
                               {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QStringLiteral("")}}}},
                              100);
}

void DriverPause::setPauseState(bool paused)
{
    QString account;
    {
        std::lock_guard lock(mState.lock());
        account = mState.CurrentSchedulerUser;
    }
    if (account.isEmpty())
        return;
    if (!isOnePathComponent(account)) {
        trace(QStringLiteral("No pause file for the account name %1").arg(account));
        return;
    }
    // The engine's own mark in the account's root-only folder, as the other pause writers keep it.
    const QString folder = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("RootUserFolder")), {account}));
    QString error;
    if (!SafeFile::replace(folder + QStringLiteral("/pause.txt"),
                           paused ? QByteArrayLiteral("1") : QByteArrayLiteral("0"), 0644, &error))
        trace(QStringLiteral("The pause file of %1 is not written: %2").arg(account, error));
}
