#include "engine/cleanup/OldListingDatabase.h"

#include "common/database/QBDatabase.h"
#include "common/database/QBResultSet.h"
#include "common/database/QVDatabaseWrapper.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

OldListingDatabase::OldListingDatabase(QString folder, QString account)
    : mFolder(QDir::cleanPath(std::move(folder))), mAccount(std::move(account))
{
}

OldListingDatabase::OldListingDatabase(const QString &account)
    : OldListingDatabase(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBFolder")), {account}),
                         account)
{
}

bool OldListingDatabase::vornMarkerOf(const QString &account)
{
    // The marker is the profile's, written at its sign-in with the account.
    return !ProfileAccountFiles::profileKeeping(QStringLiteral("VornUserDetails"), account).isEmpty();
}

OldListingDatabase::~OldListingDatabase()
{
    close();
}

QString OldListingDatabase::path() const
{
    return mFolder + QLatin1Char('/') + mAccount + QStringLiteral(".zp");
}

bool OldListingDatabase::exists() const
{
    return QFileInfo(path()).isFile() && !SafeFile::isSymbolicLink(path());
}

bool OldListingDatabase::open()
{
    close();
    if (!exists())
        return false;
    mDatabase = std::make_unique<QVDatabaseWrapper>();
    QString error;
    mDatabase->openDatabaseAtPath(mFolder, mAccount + QStringLiteral(".zp"), &error);
    QBDatabase *db = mDatabase->dataBaseHandle();
    if (!error.isEmpty() || !db || !db->goodConnection()) {
        mDatabase.reset();
        return false;
    }
    // Stored names compare as they are: "A" is not "a", "_" and "%" are escaped.
    mDatabase->performUpdate(QStringLiteral("PRAGMA case_sensitive_like = ON"));
    mDatabase->beginTransaction();
    return true;
}

void OldListingDatabase::commit()
{
    if (mDatabase)
        mDatabase->commitTransaction();
}

void OldListingDatabase::close()
{
    if (mDatabase)
        mDatabase->closeDatabase();
    mDatabase.reset();
}

QList<OldListingDatabase::Row> OldListingDatabase::rowsBelow(const QString &storedFolder, bool isFolder,
                                                             const QString &stamp)
{
    QList<Row> rows;
    if (!mDatabase)
        return rows;
    std::unique_ptr<QBResultSet> rs;
    // "IS NOT": a row without a backup stamp was not seen by the last backup either.
    if (isFolder)
        rs = mDatabase->performQuery(
            QStringLiteral("SELECT FILEPATH, SYNC_DATE FROM FILE_TABLE WHERE BKSET_LMD IS NOT ? "
                           "AND FILEPATH LIKE ? ESCAPE '\\' ORDER BY FILEPATH"),
            stamp,
            QVDatabaseWrapper::escapeLike(
                storedFolder.endsWith(QLatin1Char('\\')) ? storedFolder : storedFolder + QLatin1Char('\\')) +
                QLatin1Char('%'));
    else
        rs = mDatabase->performQuery(
            QStringLiteral("SELECT FILEPATH, SYNC_DATE FROM FILE_TABLE WHERE BKSET_LMD IS NOT ? "
                           "AND FILEPATH = ?"),
            stamp, storedFolder);
    while (rs && rs->next())
        rows.append({rs->stringForColumnIndex(0), rs->stringForColumnIndex(1)});
    return rows;
}

QList<OldListingDatabase::Row> OldListingDatabase::rowsContaining(const QString &text)
{
    QList<Row> rows;
    if (!mDatabase)
        return rows;
    auto rs = mDatabase->performQuery(
        QStringLiteral("SELECT FILEPATH, SYNC_DATE FROM FILE_TABLE WHERE FILEPATH LIKE ? "
                       "ESCAPE '\\' ORDER BY FILEPATH"),
        QLatin1Char('%') + QVDatabaseWrapper::escapeLike(text) + QLatin1Char('%'));
    while (rs && rs->next())
        rows.append({rs->stringForColumnIndex(0), rs->stringForColumnIndex(1)});
    return rows;
}

qint64 OldListingDatabase::count()
{
    return mDatabase ? mDatabase->intForQuery(QStringLiteral("SELECT COUNT(*) FROM FILE_TABLE")) : 0;
}

bool OldListingDatabase::setSyncDate(const QString &stored, const QString &value)
{
    return mDatabase &&
           mDatabase->performUpdate(QStringLiteral("UPDATE FILE_TABLE SET SYNC_DATE = ? WHERE FILEPATH = ?"),
                                    value, stored);
}

qint64 OldListingDatabase::recordDeletions(const QStringList &storedPaths)
{
    qint64 recorded = 0;
    if (!storedPaths.isEmpty() && exists()) {
        QVDatabaseWrapper journal;
        QString error;
        if (journal.initializeDatabaseAtPath(mFolder, mAccount, false, &error)) {
            journal.beginTransaction();
            for (const QString &stored : storedPaths) {
                QString failure;
                if (!stored.isEmpty() && journal.deleteRecord(stored, false, false, &failure) && failure.isEmpty())
                    ++recorded;
            }
            journal.commitTransaction();
            journal.unInitializeDatabase(nullptr);
        }
    }
    mergeJournals();
    return recorded;
}

void OldListingDatabase::mergeJournals()
{
    if (exists())
        QVDatabaseWrapper().cleanupDatabaseAtPath(mFolder + QLatin1Char('/'), mAccount, nullptr);
}
