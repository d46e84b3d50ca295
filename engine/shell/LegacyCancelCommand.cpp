#include "engine/shell/LegacyCancelCommand.h"

#include "engine/driver/DriverState.h"
#include "common/foundation/QuarvelScheduleItem.h"

#include <mutex>

namespace {

constexpr std::chrono::milliseconds kSchedulerUpdateDelay{8000};

} // namespace

LegacyCancelCommand::LegacyCancelCommand(DriverState &state, Hooks hooks) : mState(state), mHooks(std::move(hooks)) {}

LegacyCancelCommand::Texts LegacyCancelCommand::cancelTexts(const QVariant &reason, const Causes &causes)
{
    if (causes.restore)
        return {QStringLiteral("\nRestore operation cancelled by the user"),
                QStringLiteral("\nRestore operation cancelled by the user\n")};
    if (reason.typeId() == QMetaType::QString) {
        const QString text = reason.toString();
        return {text, text};
    }
    if (!causes.backupSetChanged) {
        if (causes.diskEjected) {
            const QString text = QStringLiteral("\nBackup failed since the selected disk for local backup was ejected. "
                                                "Kindly load the disk again to continue backups.\n");
            return {text, text};
        }
        return {QStringLiteral("\nBackup operation cancelled by the user"),
                QStringLiteral("Backup operation cancelled by the user\n")};
    }
    QString text;
    if (causes.verifyNow)
        text = QStringLiteral("Unable to continue the backup operation. Reason : Backup operation cancelled since user "
                              "clicked on Verify Now button .");
    else if (causes.excludeModified)
        text = QStringLiteral("Unable to continue the backup operation. Reason : Backup operation cancelled since "
                              "exclude settings are modified.");
    else
        text = QStringLiteral("Backup operation cancelled since backup set is changed during on going backup");
    return {QLatin1Char('\n') + text, text + QLatin1Char('\n')};
}

QString LegacyCancelCommand::commandProfile(DriverState &state, const QString &consoleProfile)
{
    std::lock_guard lock(state.lock());
    if (state.gCurrentSchedule && !state.gCurrentSchedule->profileName().isEmpty())
        return state.gCurrentSchedule->profileName();
    return consoleProfile;
}

QString LegacyCancelCommand::commandProfile() const
{
    return commandProfile(mState, mHooks.consoleProfile ? mHooks.consoleProfile() : QString());
}

void LegacyCancelCommand::cancelRestoreSearchIfRunning()
{
    bool searching = false;
    {
        std::lock_guard lock(mState.lock());
        searching = !mState.isSearchFinished;
        if (searching) {
            mState.isSearchFinished = true;
            mState.mFilesEnumerationDone = true;
            mState.mFilesEnumerationComplete = true;
            mState.mFolderSetForRelativeRestore.clear();
        }
    }
    if (searching)
        call(mHooks.cancelRestoreSearch);
}

void LegacyCancelCommand::cancelBackupProcess(const QVariant &reason)
{
    const QString profile = commandProfile();
    const QString account = mHooks.account ? mHooks.account() : QString();
    const int accountType = mHooks.accountType ? mHooks.accountType(account) : -1;
    if (accountType == 0)
        call(mHooks.stopOnlineEnumeration, profile, account);

    Causes causes;
    bool localBackup = false;
    {
        std::lock_guard lock(mState.lock());
        mState.isPause = false;
        mState.mPauseStarted = {};
        causes.restore = mState.isRestore;
        causes.diskEjected = mState.mIsDiskEjectedWhileBackupIsInprogress;
        causes.backupSetChanged = mBackupSetChanged || mState.isSchBackupCancelDueToBackupSetChanged;
        localBackup = mState.mIsLocalBackup;
    }
    call(mHooks.stopWifiUnarchiving);
    call(mHooks.send,
         QVariantMap{{QStringLiteral("type"), QStringLiteral("SetResumeState")},
                     {QStringLiteral("data"), QVariantMap{{QStringLiteral("message"), QString()}}}},
         8L, QString());

    const bool textReason = reason.typeId() == QMetaType::QString;
    causes.verifyNow = mVerifyNow;
    causes.excludeModified = mExcludeModified;
    const Texts texts = cancelTexts(reason, causes);
    if (causes.restore) {
        call(mHooks.scheduleTrace, QStringLiteral("Start of cancelRestores  "));
        call(mHooks.daemonSession, QStringLiteral("\nRestore cancelled"));
    } else {
        call(mHooks.scheduleTrace, QStringLiteral("Start of cancelBackups  "));
        call(mHooks.daemonSession, QStringLiteral("\n Backup cancelled"));
        if (!textReason && causes.backupSetChanged) {
            if (causes.verifyNow)
                mVerifyNow = false;
            else if (causes.excludeModified)
                mExcludeModified = false;
            mBackupSetChanged = false;
        }
    }
    call(mHooks.sessionLog, texts.session);
    call(mHooks.summaryLog, texts.summary);
    call(mHooks.closeProgressWindow);

    const auto running = [this](int engine) { return mHooks.engineRunning && mHooks.engineRunning(engine); };
    if (!running(1) && !running(2)) {
        if (causes.restore)
            cancelRestoreSearchIfRunning();
        call(mHooks.stopRSyncOperation);
        call(mHooks.daemonTrace, QStringLiteral("Close Progress window.2"));
        call(mHooks.closeProgressWindow);
        {
            std::lock_guard lock(mState.lock());
            mState.mIsBackupCancel = false;
            mState.mEngineOneRetryFlag = mState.mEngineTwoRetryFlag = false;
            mState.mEngineOneRetryInProgress = mState.mEngineTwoRetryInProgress = false;
            mState.mAccountUnderMaintananceErrFlag = mState.mIsUnauthorizedUser = false;
            mState.mIsBackupRunning = false;
            mState.isFailureMessage = false;
            mState.mISCDPBackupRunning = false;
            mState.mRetryCountEngine1 = mState.mRetryCountEngine2 = 0;
            mState.mFilesEnumerationDone = true;
        }
        call(mHooks.continuousBackupEnded);
    }
    bool retrying = false;
    bool engineTwo = false;
    {
        std::lock_guard lock(mState.lock());
        retrying = mState.mRetryCountEngine1 > 0 || mState.mRetryCountEngine2 > 0;
        if (retrying)
            mState.mRetryCountEngine1 = mState.mRetryCountEngine2 = 0;
        mState.mIsBackupCancel = true;
        engineTwo = mState.shouldStartEngineTwo;
    }
    if (retrying) {
        call(mHooks.daemonTrace, QStringLiteral("Close Progress window.3"));
        call(mHooks.closeProgressWindow);
    }
    if (causes.restore) {
        cancelRestoreSearchIfRunning();
        call(mHooks.stopRSyncOperation);
    }
    call(mHooks.stopEngine, 1);
    if (engineTwo)
        call(mHooks.stopEngine, 2);
    if (accountType == 1)
        call(mHooks.stopDedupUploadAndResetDB);
    else if (accountType == 2)
        call(mHooks.cleanDedupStatusInBackground);
    call(mHooks.scheduleTrace, causes.restore ? QStringLiteral("End of CancelRestoreProcess  ")
                                              : QStringLiteral("End of CancelBackupProcess  "));

    QVariantMap record{{QStringLiteral("BackupType"), localBackup ? QStringLiteral("local") : QStringLiteral("online")},
                       {QStringLiteral("UserName"), account},
                       {QStringLiteral("ChannelType"), QStringLiteral("Scheduler")}};
    const QString finalProfile = commandProfile();
    if (!finalProfile.isEmpty()) {
        record.insert(QStringLiteral("Profile"), finalProfile);
        if (causes.restore) {
            call(mHooks.stopProgressChannel, QStringLiteral("Restore"), QStringLiteral("4"), finalProfile, account);
        } else {
            call(mHooks.stopProgressChannel, QStringLiteral("Backup"), QStringLiteral("2"), finalProfile, account);
            if (mHooks.later && mHooks.updateScheduler)
                mHooks.later(kSchedulerUpdateDelay, [update = mHooks.updateScheduler, record] { update(record); });
        }
    }
    std::lock_guard lock(mState.lock());
    mState.mFilesEnumerationDone = true;
}
