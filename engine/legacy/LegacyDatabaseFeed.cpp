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
    if (mHooks.stopped && mHooks.stopped()) {
        trace(QStringLiteral("The database-fed loop ends: the job was stopped"));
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
    trace(QStringLiteral("FetchRecordsFromDBAndUpload : -------WHILE LOOP EXIT--------"));
    if (mStopped) {
        mPages.takeRest();
        return false;
    }
    give(mPages.takeRest());
    trace(QStringLiteral("------Fetching files and creating file list completed : mFilesEnumerationDone set-----------"));
    return !mHandedAny;
}
