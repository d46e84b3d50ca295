#include "engine/legacy/LegacyDatabaseFeed.h"

using namespace std::chrono_literals;

LegacyDatabaseFeed::LegacyDatabaseFeed(Kind kind, bool onlineBackup, Hooks hooks)
    : mKind(kind), mHooks(std::move(hooks)), mPages(onlineBackup)
{
}

void LegacyDatabaseFeed::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
}

void LegacyDatabaseFeed::give(const QList<QVariantMap> &rows)
{
    if (rows.isEmpty())
        return;
    mHandedAny = true;
    if (mHooks.handOver)
        mHooks.handOver(rows);
}

LegacyDatabaseFeed::Pass LegacyDatabaseFeed::pass()
{
    if (mDone)
        return {true, 0ms};
    if (const StopFlags flags = stopFlags(); flags.any()) {
        trace(QStringLiteral("mIsBackupCancel = %1 |mErrorCode = %2 |backupstopped = %3|  "
                             "cleanUpSectionCalledAsRetryCountExceeded = %4")
                  .arg(int(flags.cancelled))
                  .arg(flags.errorCode)
                  .arg(int(flags.stopped))
                  .arg(int(flags.retriesSpent)));
        // A failed job is not ended formally here; nor is a dedup account's out of quota.
        if (flags.errorCode == 0 && (mKind == Kind::Storage || !flags.quotaExceeded)) {
            trace(
                mKind == Kind::Storage
                    ? QStringLiteral(
                          "exit_Backup_Formally called from fetchRecordsFromDBAndUploadForProductionUser if "
                          "(mIsBackupCancel || (mErrorCode !=0) || backupstopped)")
                    : QStringLiteral(
                          "exit_Backup_Formally called from fetchRecordsFromDBAndUploadForNonDedupUser if "
                          "(mIsBackupCancel || (mErrorCode !=0) || backupstopped)"));
            mExitFormally = true;
        }
        mStopped = mDone = true;
        return {true, 0ms};
    }
    if (mHooks.paused && mHooks.paused())
        return {false, 2s};

    const bool walking = mHooks.walkInProgress && mHooks.walkInProgress();
    const Page page = mHooks.readPage ? mHooks.readPage(mOffset) : Page{};
    if (page.rows.isEmpty()) {
        give(mPages.emptyPage());
        const bool checksummed = mKind == Kind::Storage || !mHooks.checksumsDone || mHooks.checksumsDone();
        if (!walking && checksummed) {
            // The second sight of a finished walk with nothing new ends the loop; the pass in
            // between reads any last rows.
            if (mEndSeen) {
                takeTotals();
                mDone = true;
                return {true, 1s};
            }
            mEndSeen = true;
        }
        return {false, 1s};
    }

    mOffset = page.lastRowId;
    if (!walking && !mTotalsTaken) {
        takeTotals();
    } else if (!mTotalsTaken) {
        mBytes += page.bytes;
        mFiles += quint64(page.rows.size());
    }
    for (const QList<QVariantMap> &slice : mPages.addPage(page.rows))
        give(slice);
    return {false, 2s};
}

void LegacyDatabaseFeed::takeTotals()
{
    if (std::exchange(mTotalsTaken, true))
        return;
    trace(QStringLiteral("Enumeration completed observed while fetching and creating file list"));
    trace(QStringLiteral("Enumeration completed processing while fetching and creating file list"));
    if (mHooks.totals)
        mHooks.totals();
}

void LegacyDatabaseFeed::run(Later later, std::function<void(bool nothingToRun)> ended)
{
    const Pass step = pass();
    if (step.done) {
        const bool nothing = finish();
        if (ended)
            ended(nothing);
        return;
    }
    later(step.pause, [this, later, ended] { run(later, ended); });
}

bool LegacyDatabaseFeed::finish()
{
    const StopFlags flags = stopFlags();
    trace(QStringLiteral("FetchRecordsFromDBAndUpload : -------WHILE LOOP EXIT-------- "
                         "cleanUpSectionCalledAsRetryCountExceeded = %1 | mErrorCode = %2")
              .arg(int(flags.retriesSpent))
              .arg(flags.errorCode));
    if (mStopped) {
        mPages.takeRest();
        return false;
    }
    give(mPages.takeRest());
    trace(QStringLiteral("------Fetching files and creating file list completed : mFilesEnumerationDone set-----------"));
    return !mHandedAny;
}
