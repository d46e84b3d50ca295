#include "engine/listing/LocalListingUpdater.h"

#include "common/categories/ZephaneExtension.h"
#include "common/database/ListingPaths.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "engine/foundation/ListingJobDetails.h"
#include "engine/foundation/LocalQBDBQueueWrapper.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const QString kDateFormat = QStringLiteral("MM/dd/yyyy HH:mm:ss");

struct Item {
    bool listed = false;
    QString date;
    qint64 size = 0;
};

// The file as it stands now, read without following a link: a missing item is not listed. A
// folder the transfer engine stored is an empty one of the set (a folder that holds files comes
// back with them): it is listed as an item of no bytes, so that a restore finds it. An attribute
// list (".idxlist") is listed whatever stands there, with the size reported.
Item itemOf(const QString &path, const QVariantMap &record)
{
    Item item;
    struct stat st {};
    const bool exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    const bool attributes = path.endsWith(QLatin1String(".idxlist"));
    if (!attributes && !exists)
        return item;
    item.listed = true;
    const QDateTime modified =
        exists ? QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec) : QDateTime::currentDateTime();
    item.date = modified.toString(kDateFormat);
    item.size = attributes ? record.value(QStringLiteral("filesize")).toLongLong()
                : S_ISDIR(st.st_mode) ? 0
                                      : qint64(st.st_size);
    return item;
}

} // namespace

LocalListingUpdater::LocalListingUpdater() = default;

LocalListingUpdater::~LocalListingUpdater()
{
    mStopImmediately = true;
    waitForWriters();
}

void LocalListingUpdater::setCoreOperationUserObject(const ListingJobDetails *manager)
{
    if (!manager)
        return;
    const auto user = manager->userObject();
    const auto data = manager->operationData();
    std::lock_guard lock(mLock);
    mUserName = user ? user->userName() : QString();
    mProfile = manager->profile();
    mMpcName = user ? user->mpcName() : QString();
    mData = data;
    mStopImmediately = false;
    mStopDBOperation = false;
    if (user)
        setLDBDetailsPList(*user, data ? data->serverType() : 0);
}

void LocalListingUpdater::setLDBDetailsPList(const QuarvelUserData &user, int serverType)
{
    const QString name = user.userName();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".."))
        return;
    const QString path = QDir::cleanPath(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("LDBDetailsLocalFilePath")), {name}));
    QVariantMap details = PropertyList::readDictionary(path);
    const bool storage = serverType == 0;
    details.insert(QStringLiteral("User Name"), name);
    // Scrambled, in the account's root-owned folder.
    details.insert(QStringLiteral("Password"), encryptedString(user.encodedPwd()));
    details.insert(QStringLiteral("Server Address"), user.serverIP());
    details.insert(QStringLiteral("Server IP"), user.serverIP());
    details.insert(QStringLiteral("WebDAVServer"), user.webServerIP());
    details.insert(QStringLiteral("Account Type"), storage);
    if (storage)
        details.insert(QStringLiteral("Encryption Key"),
                       user.isDefaultKeyAccount() ? QStringLiteral("NA") : QStringLiteral("key"));
    FileModes::makeFolder(QFileInfo(path).path());
    if (!PropertyList::write(path, details))
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The local listing details of %1 could not be written").arg(name), false);
}

QString LocalListingUpdater::pathToUpdate() const
{
    std::lock_guard lock(mLock);
    const QString drive = mData ? mData->localBackupDrivePath() : QString();
    if (drive.isEmpty() || mUserName.isEmpty())
        return {};
    return QDir::cleanPath(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("LDBLocalFolder")), {drive, mUserName}));
}

void LocalListingUpdater::addBackedUpFile(const QVariantMap &file)
{
    const QString path = file.value(QStringLiteral("filename")).toString();
    if (path.isEmpty() || !file.contains(QStringLiteral("VersionNumber")))
        return;
    Batch batch;
    {
        std::lock_guard lock(mLock);
        if (!path.startsWith(QLatin1String("/private/")))
            mFilesToBackup.insert(path, file);
        if (mFilesToBackup.size() < kBatchSize)
            return;
        batch = takeBatchLocked();
    }
    // Handed over without the lock and without waiting, whatever the running flag says.
    startWriter(std::move(batch));
}

LocalListingUpdater::Batch LocalListingUpdater::takeBatchLocked()
{
    Batch batch;
    batch.files.swap(mFilesToBackup);
    if (batch.files.isEmpty())
        return batch;
    batch.database = databaseFileForBatch(batch.files);
    batch.computer = mMpcName;
    batch.profile = mProfile;
    batch.dedup = mIsDedupServer;
    return batch;
}

void LocalListingUpdater::startWriter(Batch batch)
{
    if (batch.files.isEmpty())
        return;
    std::lock_guard lock(mWritersLock);
    mWriters.emplace_back([this, batch = std::move(batch)] { writeBatch(batch); });
}

void LocalListingUpdater::addFilesToDB()
{
    Batch batch;
    {
        std::lock_guard lock(mLock);
        batch = takeBatchLocked();
    }
    startWriter(std::move(batch));
    // The completing call: the backup is over, and its listing is written before it is reported.
    if (!mIsLocalBackupRunning || mStopDBOperation)
        waitForWriters();
}

void LocalListingUpdater::stopDBOperation()
{
    mStopDBOperation = true;
    waitForWriters();
}

void LocalListingUpdater::backupOperationFinished()
{
    mIsWifiDevice = false;
}

void LocalListingUpdater::waitForWriters()
{
    std::vector<std::thread> writers;
    {
        std::lock_guard lock(mWritersLock);
        writers.swap(mWriters);
    }
    for (std::thread &writer : writers)
        if (writer.joinable())
            writer.join();
}

QString LocalListingUpdater::databaseFileForBatch(const QMap<QString, QVariantMap> &files) const
{
    const QString listingFolder = pathToUpdate();
    std::lock_guard lock(mLock);
    const QString device = files.isEmpty() ? QString() : files.first().value(QStringLiteral("mpcName")).toString();
    return databaseFile(listingFolder, mUserName, mIsDedupServer, device);
}

QString LocalListingUpdater::databaseFile(const QString &listingFolder, const QString &account, bool dedup,
                                          const QString &device)
{
    if (listingFolder.isEmpty() || account.isEmpty())
        return {};
    QString folder = listingFolder + QLatin1Char('/');
    if (dedup) {
        // A dedup destination keeps one listing per device below "LDBNEW", named by the device.
        if (device.isEmpty() || device.contains(QLatin1Char('/')) || device == QLatin1String(".."))
            return {};
        folder = QStringLiteral("%1/LDBNEW/%2/").arg(QFileInfo(listingFolder).path(), device);
    }
    return LocalQVDatabaseWrapper::databasePath(folder, account);
}

QVariantList LocalListingUpdater::recordsOf(const QMap<QString, QVariantMap> &files, const QString &computer,
                                            bool dedup) const
{
    QVariantList records;
    for (auto it = files.constBegin(); it != files.constEnd() && !mStopImmediately; ++it) {
        const QVariantList record = listingRecord(it.key(), it.value(), computer, dedup);
        if (!record.isEmpty())
            records.append(QVariant(record));
    }
    return records;
}

QVariantList LocalListingUpdater::listingRecord(const QString &path, const QVariantMap &file,
                                                const QString &computer, bool dedup)
{
    const Item item = itemOf(path, file);
    if (!item.listed)
        return {};
    // Every column of a row has a value: the merge skips a row with a missing one, so a file whose
    // engine named no computer, say, would never be listed.
    const auto text = [&file](const char *key) {
        const QString value = file.value(QLatin1String(key)).toString();
        return value.isNull() ? QStringLiteral("") : value;
    };
    const QString mpc = text("mpcName");
    const QString stored = dedup ? ListingPaths::localUpdaterPath(path, mpc, true)
                                 : ListingPaths::localUpdaterPath(path, computer, false);
    QVariantList record{stored,
                        item.date,
                        item.size,
                        QStringLiteral("NA"),
                        QStringLiteral("NA"),
                        0,
                        QStringLiteral("NA"),
                        QStringLiteral("NA"),
                        file.value(QStringLiteral("VersionNumber")).toLongLong(),
                        text("folderID"),
                        mpc,
                        text("encFilename")};
    if (dedup)
        record.insert(1, text("checkSum"));
    return record;
}

void LocalListingUpdater::writeBatch(const Batch &batch)
{
    if (batch.database.isEmpty()) {
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Local listing: no listing folder for %1 stored files; they are not recorded")
                .arg(batch.files.size()),
            false);
        return;
    }
    applyRecords(batch.database, recordsOf(batch.files, batch.computer, batch.dedup), batch.dedup, batch.profile);
}

bool LocalListingUpdater::applyRecords(const QString &database, const QVariantList &records, bool dedup,
                                       const QString &profile)
{
    const auto wrapper = UserDS::userDsObject()->getLocalQBDBQueueWrapperObject(database, dedup, profile);
    if (!wrapper) {
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("Local listing: %1 cannot be opened; %2 stored files are not recorded")
                .arg(database)
                .arg(records.size()),
            false);
        return false;
    }
    wrapper->updateLocalDatabase(records, 0);
    UserDS::userDsObject()->removeEntryForLocalQBDBPath(database);
    return true;
}
