#include "engine/driver/DriverListingRecords.h"

#include "common/database/LocalQVDatabaseWrapper.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/listing/LocalListingUpdater.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QFileInfo>

DriverListingRecords::DriverListingRecords(Place place) : mPlace(std::move(place))
{
}

DriverListingRecords::~DriverListingRecords()
{
    flush();
}

void DriverListingRecords::trace(const QString &line) const
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, false);
}

void DriverListingRecords::insert(const QVariantMap &record, qint64 batch)
{
    const QString path = record.value(QStringLiteral("LDBFilePath")).toString();
    if (path.isEmpty())
        return;
    // The listing's own record form: the version stands under the file's path in the driver's.
    QVariantMap file = record;
    file.insert(QStringLiteral("VersionNumber"), record.value(path, QStringLiteral("1")));
    const QString device = record.value(QStringLiteral("mpcName")).toString();
    const QVariantList row = LocalListingUpdater::listingRecord(path, file, mPlace.computer, mPlace.dedup);
    if (row.isEmpty())
        return;
    std::lock_guard lock(mLock);
    // A dedup account's rows go to their device's listing: one device per write.
    const bool otherDevice =
        mPlace.dedup && !mRows.isEmpty() && mRows.constFirst().toList().value(11).toString() != device;
    if (!mRows.isEmpty() && (batch != mBatch || otherDevice))
        writeQueue();
    mBatch = batch;
    mRows.append(QVariant(row));
    if (mRows.size() >= (mPlace.dedup ? kDedupRecords : kRecords))
        writeQueue();
}

void DriverListingRecords::flush()
{
    std::lock_guard lock(mLock);
    writeQueue();
}

bool DriverListingRecords::prepareFolder()
{
    if (mFolderReady < 0) {
        mFolderReady = 0;
        const auto owner = QuarvelOperationFileAccess::ownerOfProfile(mPlace.profile);
        if (mPlace.folder.isEmpty() || mPlace.account.isEmpty() || !owner)
            trace(QStringLiteral("Listing records of %1 not kept: no listing folder or profile user").arg(mPlace.account));
        // Made as the profile's user, and written only where that user may write: the listing of
        // the user's own drive stays the user's.
        else if (!QuarvelOperationFileAccess::makeFolderForOwner(mPlace.folder, *owner, 0700) ||
                 !QuarvelOperationFileAccess::userMayWrite(mPlace.folder, *owner))
            trace(QStringLiteral("Listing records not kept: %1 is not a folder %2 may write").arg(mPlace.folder, mPlace.profile));
        else
            mFolderReady = 1;
    }
    return mFolderReady == 1;
}

void DriverListingRecords::writeQueue()
{
    if (mRows.isEmpty())
        return;
    const QVariantList rows = std::exchange(mRows, {});
    if (!prepareFolder()) {
        trace(QStringLiteral("Listing records: %1 stored files are not recorded").arg(rows.size()));
        return;
    }
    if (!mPlace.dedup) {
        runWithProfileOrEngineRights(mPlace.profile, [&] {
            writeJournal(rows, mBatch);
            return true;
        });
        return;
    }
    const QString device = rows.constFirst().toList().value(11).toString();
    const QString database = LocalListingUpdater::databaseFile(mPlace.folder, mPlace.account, true, device);
    if (database.isEmpty()) {
        trace(QStringLiteral("Listing records: no listing of the device \"%1\"; %2 stored files are not recorded")
                  .arg(device)
                  .arg(rows.size()));
        return;
    }
    // The drive's folder is the user's: its files are opened with that user's rights.
    runWithProfileOrEngineRights(mPlace.profile,
                                 [&] { return LocalListingUpdater::applyRecords(database, rows, true, mPlace.profile); });
}

void DriverListingRecords::writeJournal(const QVariantList &rows, qint64 batch)
{
    LocalQVDatabaseWrapper journal;
    journal.setIsDedupServer(false);
    QString error;
    // The listing the journals merge into.
    if (!journal.initializeDatabaseAtPath(mPlace.folder, mPlace.account, true, &error))
        trace(QStringLiteral("Listing records: the listing in %1 cannot be made: %2").arg(mPlace.folder, error));
    journal.setWifdUredodIndex(batch >= 0 ? int(batch) : -1);
    if (!journal.initializeDatabaseAtPath(mPlace.folder, QString(), false, &error)) {
        trace(QStringLiteral("Listing records: no journal in %1 (%2); %3 stored files are not recorded")
                  .arg(mPlace.folder, error)
                  .arg(rows.size()));
        return;
    }
    for (const QVariant &row : rows)
        if (!journal.insertRecord(row.toList(), false, false, &error))
            trace(QStringLiteral("Listing records: %1").arg(error));
    journal.commitTransaction();
    journal.unInitializeDatabase();
}
