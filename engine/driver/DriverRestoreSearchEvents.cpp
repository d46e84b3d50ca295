#include "engine/driver/DriverRestoreSearchEvents.h"

#include <QVariantMap>

namespace {
struct FatalSearchError {
    QStringList needs;
    QString daemonLine;
    QString sessionLine;
    QString report;
    enum class Extra { None, Maintenance, EncryptionKey } extra = Extra::None;
    bool deleteProcessFiles = true;
};

const QList<FatalSearchError> &fatalSearchErrors()
{
    using E = FatalSearchError::Extra;
    static const QList<FatalSearchError> table = {
        {{"ERROR:", "password mismatch"},
         "Unable to perform restore: Password mismatch.",
         "Unable to perform restore operation:  Password mismatch.",
         "Unable to perform the restore operation. Reason: Password mismatch."},
        {{"ERROR:", "account has been cancelled"},
         "Unable to perform restore: account has been cancelled.",
         "Unable to perform restore :  Account has been cancelled.",
         "Unable to connect to the server.\nReason: Account '%1' has been canceled.",
         E::None,
         false},
        {{"ERROR:", "account is under maintenance"},
         "Unable to perform restore: account is under maintenance",
         "Unable to perform restore :  account is under maintenance",
         "Unable to perform the restore operation. Reason: account is under maintenance.",
         E::Maintenance,
         false},
        {{"encryption verification failed"},
         "Unable to perform restore: encryption verification failed.",
         "Unable to perform restore operation:  encryption verification failed.",
         "Unable to perform the restore operation. Reason: Encryption verification failed.",
         E::EncryptionKey},
    };
    return table;
}

const FatalSearchError *fatalErrorOf(const QString &error)
{
    for (const FatalSearchError &row : fatalSearchErrors()) {
        bool all = true;
        for (const QString &need : row.needs)
            all = all && error.contains(need);
        if (all)
            return &row;
    }
    return nullptr;
}
} // namespace

DriverRestoreSearchEvents::DriverRestoreSearchEvents(DriverRestoreLists &lists, bool storageAccount, Hooks hooks)
    : mLists(lists), mStorageAccount(storageAccount), mHooks(std::move(hooks))
{
}

void DriverRestoreSearchEvents::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
}

void DriverRestoreSearchEvents::writeBatch()
{
    const QStringList batch = mLists.takeCollected();
    if (mStorageAccount)
        mLists.writeStorageLists(batch);
    else
        mLists.writeSearchResults(batch, mLists.search() ? mLists.search()->snapshotVersion() : QString());
}

void DriverRestoreSearchEvents::didStart()
{
    if (auto *search = mLists.search())
        trace(QStringLiteral("searchDidStart ...Started %1 search IN ZazivurAvevezController").arg(search->rootPath()));
}

void DriverRestoreSearchEvents::didReceiveData(const QVariantList &items)
{
    auto *search = mLists.search();
    if (!search)
        return;
    if (mHooks.cancelled()) {
        search->cancelSearch();
        mLists.dropSearch();
        return;
    }
    for (const QVariant &item : items) {
        const QVariantMap entry = item.toMap();
        const QString name = entry.value(QStringLiteral("FileName")).toString();
        if (name.endsWith(QLatin1Char('/')))
            continue;
        const QString path = mStorageAccount ? name : QStringLiteral("%1/%2").arg(search->parentFolder(), name);
        mLists.collect(path, entry.value(QStringLiteral("FileSize")).toLongLong());
    }
    if (mLists.collectedCount() >= kBatch)
        writeBatch();
}

void DriverRestoreSearchEvents::didFinishSuccessfully()
{
    auto *search = mLists.search();
    if (!search)
        return;
    if (search->foundNothing()) {
        const QString line = QStringLiteral("Empty Folder encountered for restore: %1").arg(search->rootPath());
        if (mHooks.sessionLines)
            mHooks.sessionLines(line, line, false);
    }
    if (mHooks.cancelled())
        return;
    writeBatch();
    if (mHooks.statusText)
        mHooks.statusText(QStringLiteral(" Calculating ..."));
    if (mLists.searchNextFolder())
        return;
    mLists.dropSearch();
    mLists.finishEnumeration();
    trace(QStringLiteral("searchDidFinishSuccessfully...Done ZazivurAvevezController"));
    if (mLists.listsWritten() == 0 && mHooks.endEmpty)
        mHooks.endEmpty(QStringLiteral(" "), QStringLiteral("sendNotificationReports 9"), true);
}

void DriverRestoreSearchEvents::didFailWithError(const QString &error)
{
    auto *search = mLists.search();
    if (!search || mHooks.cancelled())
        return;
    if (mLists.collectedCount() >= kBatch)
        writeBatch();
    const bool foundNothing = search->foundNothing();
    if (foundNothing) {
        if (const FatalSearchError *row = fatalErrorOf(error)) {
            if (mHooks.sessionLines)
                mHooks.sessionLines(row->daemonLine, row->sessionLine, true);
            const QString account = search->accountName();
            if (row->extra == FatalSearchError::Extra::Maintenance && mHooks.underMaintenance)
                mHooks.underMaintenance();
            if (row->extra == FatalSearchError::Extra::EncryptionKey && !account.isEmpty() && mHooks.incorrectEncryptionKey)
                mHooks.incorrectEncryptionKey(account);
            trace(QStringLiteral("Encounterd error while searching for restore is : %1").arg(error));
            trace(QStringLiteral("searchDidFailWithError...Failed to search IN ZazivurAvevezController"));
            trace(QStringLiteral("mBackupsetFileCount is (%1)").arg(mLists.listsWritten()));
            const QString report = row->report.contains(QLatin1String("%1")) ? row->report.arg(account) : row->report;
            const bool encryption = row->extra == FatalSearchError::Extra::EncryptionKey;
            mLists.dropSearch();
            if (mHooks.endEmpty)
                mHooks.endEmpty(report,
                                encryption ? QStringLiteral("sendNotificationReports 10")
                                           : QStringLiteral("sendNotificationReports 9"),
                                row->deleteProcessFiles);
            return;
        }
        const QString line = QStringLiteral("Empty Folder encountered for restore: %1").arg(search->rootPath());
        if (mHooks.sessionLines)
            mHooks.sessionLines(line, line, false);
    }
    if (mLists.searchNextFolder())
        return;
    mLists.dropSearch();
    mLists.finishEnumeration(false);
    trace(QStringLiteral("searchDidFailure: finished search in didFailure daemoncontroller"));
    if (foundNothing && !mLists.bothEnginesStarted() && mLists.listsWritten() == 0) {
        trace(QStringLiteral("mBackupsetFileCount is (0)"));
        if (mHooks.endEmpty)
            mHooks.endEmpty(QStringLiteral(" "), QStringLiteral("sendNotificationReports 9"), true);
    }
}

void DriverRestoreSearchEvents::didCancel()
{
    trace(QStringLiteral("searchDidCancel...Canceled ZazivurAvevezController"));
}
