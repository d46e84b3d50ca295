#include "engine/driver/DriverRunDefaults.h"

#include "engine/driver/DriverState.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/platform/PropertyList.h"

#include <QFileInfo>

#include <exception>

DriverRunDefaults::DriverRunDefaults(DriverState &state, const QString &preferencesFile, Hooks hooks,
                                     QObject *context)
    : mState(state), mPreferencesFile(preferencesFile), mHooks(std::move(hooks)), mTimer(new QTimer)
{
    mWatch->update = mHooks.updateBandwidthThrottleInfo;
    mTimer->setInterval(3000);
    QObject::connect(mTimer, &QTimer::timeout, mTimer, [watch = mWatch] {
        std::lock_guard lock(watch->lock);
        if (watch->update)
            watch->update();
    });
    if (context)
        mTimer->moveToThread(context->thread());
}

DriverRunDefaults::~DriverRunDefaults()
{
    {
        std::lock_guard lock(mWatch->lock);
        mWatch->update = nullptr;
    }
    // Stopped by its own destructor, on its own thread.
    mTimer->deleteLater();
}

void DriverRunDefaults::stopWatch()
{
    QMetaObject::invokeMethod(mTimer, [timer = mTimer] { timer->stop(); }, Qt::AutoConnection);
}

void DriverRunDefaults::trace(const QString &line) const
{
    if (mHooks.daemonTrace)
        mHooks.daemonTrace(line);
}

DriverRunDefaults::Bandwidth DriverRunDefaults::readBandwidth(const QString &preferencesFile, const QString &account)
{
    const QVariantMap file = PropertyList::readDictionary(preferencesFile);
    const QVariantMap settings =
        file.contains(account) && !account.isEmpty() ? file.value(account).toMap() : file;
    Bandwidth bandwidth;
    bandwidth.enabled = settings.value(QStringLiteral("EnableBandwidthThrottleKey")).toBool();
    bandwidth.value = settings.value(QStringLiteral("BandwidthThrottleForIdleKey")).toBool()
                          ? settings.value(QStringLiteral("BandwidthThrottleForIdleKey")).toInt()
                          : settings.value(QStringLiteral("BandwidthThrottleKey")).toInt();
    return bandwidth;
}

QString DriverRunDefaults::bandwidthThrottleVaclueChange(const QString &preferencesFile, const QString &key,
                                                       const QVariant &value)
{
    bool numeric = false;
    const qlonglong number = value.toLongLong(&numeric);
    if (!numeric)
        return {};
    QVariantMap file;
    const bool readable = !preferencesFile.isEmpty() && QFileInfo::exists(preferencesFile);
    if (readable)
        file = PropertyList::readDictionary(preferencesFile);
    if (readable && !key.isEmpty() && !file.isEmpty()) {
        file.insert(key, number);
        PropertyList::write(preferencesFile, file);
    }
    return QStringLiteral("%1 %").arg(number);
}

void DriverRunDefaults::loadBackupDefaults()
{
    QString account;
    {
        std::lock_guard lock(mState.lock());
        mState.mIsBackupRunning = false;
        mState.bNoBackup2GBLimit = false;
        mState.mTotalSize = 0;
        mState.mSuccessCount = mState.mFailureCount = mState.skippedFileCount = 0;
        mState.mEngineOneErrorStr.clear();
        mState.mEngineTwoErrorStr.clear();
        account = mState.gQuarvelUserName;
    }
    if (mHooks.resetEngineSizes)
        mHooks.resetEngineSizes();
    try {
        if (mHooks.showBandwidth)
            mHooks.showBandwidth(readBandwidth(mPreferencesFile, account));
    } catch (const std::exception &e) {
        trace(QStringLiteral("Exception Raised in loadbackups Exception rasied %1").arg(QString::fromUtf8(e.what())));
    }
    if (!account.isEmpty() && mHooks.writeThrottleFile)
        mHooks.writeThrottleFile();
    // One watch per run: a second call replaces the first.
    QMetaObject::invokeMethod(mTimer, [timer = mTimer] { timer->start(); }, Qt::AutoConnection);
}

void DriverRunDefaults::stopBackupDueToCutoff()
{
    DriverState &s = mState;
    std::shared_ptr<QuarvelScheduleItem> item;
    QString account;
    bool engineTwo = false;
    {
        std::lock_guard lock(s.lock());
        if (!s.mISScheduleBackup) {
            s.mIsCutoffBackup = false;
            return;
        }
        item = s.gCurrentSchedule;
        account = s.gQuarvelUserName;
        engineTwo = s.shouldStartEngineTwo;
    }
    trace(QStringLiteral("Start of stopBackupDueToCutoff  "));
    if (mHooks.daemonSession)
        mHooks.daemonSession(QStringLiteral("Backup stopped due to cut off"));
    const auto running = [this](int engine) { return mHooks.engineRunning && mHooks.engineRunning(engine); };
    if (!running(1) && !running(2)) {
        trace(QStringLiteral("Close Progress window in cutoff when engines stopped"));
        if (mHooks.closeBackupProgressWindow)
            mHooks.closeBackupProgressWindow();
        std::lock_guard lock(s.lock());
        s.mIsCutoffBackup = s.mIsBackupCancel = s.mAccountUnderMaintananceErrFlag = s.mIsUnauthorizedUser = false;
        s.mEngineOneRetryFlag = s.mEngineTwoRetryFlag = false;
        s.mEngineOneRetryInProgress = s.mEngineTwoRetryInProgress = false;
        s.mIsBackupRunning = false;
        s.mRetryCountEngine1 = s.mRetryCountEngine2 = 0;
    }
    bool retrying = false;
    {
        std::lock_guard lock(s.lock());
        retrying = s.mRetryCountEngine1 > 0 || s.mRetryCountEngine2 > 0;
        if (retrying)
            s.mRetryCountEngine1 = s.mRetryCountEngine2 = 0;
    }
    if (retrying) {
        trace(QStringLiteral("Close Progress window while retrying during cutoff time"));
        if (mHooks.closeBackupProgressWindow)
            mHooks.closeBackupProgressWindow();
    }
    {
        std::lock_guard lock(s.lock());
        s.mIsCutoffBackup = true;
        s.mFilesEnumerationDone = true;
    }
    if (mHooks.stopEngine) {
        mHooks.stopEngine(1);
        if (engineTwo)
            mHooks.stopEngine(2);
    }
    if (mHooks.stopRSyncOperation)
        mHooks.stopRSyncOperation();
    if (mHooks.writeBackupFailureCount)
        mHooks.writeBackupFailureCount(item.get(), QStringLiteral("Login Failure"));
    trace(QStringLiteral("End of stopBackupDueToCutoff  "));
    if (item && !item->profileName().isEmpty() && mHooks.stopProgressChannel)
        mHooks.stopProgressChannel(item->profileName(), account);
}
