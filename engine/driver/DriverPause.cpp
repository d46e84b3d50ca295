#include "driver/DriverPause.h"

#include "driver/DriverPaths.h"
#include "driver/DriverState.h"
#include "logging/ZPBackupProgressLogger.h"
#include "logging/ZPLoggerSupport.h"
#include "platform/PathComponent.h"
#include "platform/SafeFile.h"
#include "platform/StandardPath.h"
#include "platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kThrottleKey = QStringLiteral("BandwidthThrottleFilePathForVorn");
const QString kSecondThrottle = QStringLiteral("QVThrottleB.txt");

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(line, true);
}

} // namespace

DriverPause::DriverPause(DriverState &state, const DriverPaths &paths, DriverLink *link)
    : mState(state), mPaths(paths), mLink(link), mNow([] { return QDateTime::currentDateTime(); })
{
}

QString DriverPause::throttleFile() const
{
    return mPaths.pathForKey(kThrottleKey);
}

void DriverPause::writeThrottle(const QString &value)
{
    const QString first = throttleFile();
    if (first.isEmpty())
        return;
    // Root's files that the engines (run as the profile's user) only read: 0644, never 0777.
    const QByteArray bytes = value.toUtf8();
    for (const QString &path : {first, QFileInfo(first).path() + QLatin1Char('/') + kSecondThrottle}) {
        QString error;
        if (!SafeFile::replace(path, bytes, 0644, &error))
            trace(QStringLiteral("The throttle file %1 is not written: %2").arg(path, error));
    }
}

void DriverPause::resetWithoutReport()
{
    mButton.paused = true;
    mButton.reportChange = false;
    pauseResume();
}

void DriverPause::pauseResume()
{
    trace(QStringLiteral("Reset Pause states"));
    const bool report = mButton.reportChange;
    mButton.reportChange = true;
    if (!mButton.paused) {
        setPauseState(true);
        QFile file(throttleFile());
        const QString held = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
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
    const QString throttle = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(kThrottleKey), {account}));
    QString error;
    if (!SafeFile::replace(QFileInfo(throttle).path() + QStringLiteral("/pause.txt"),
                           paused ? QByteArrayLiteral("1") : QByteArrayLiteral("0"), 0644, &error))
        trace(QStringLiteral("The pause file of %1 is not written: %2").arg(account, error));
}
