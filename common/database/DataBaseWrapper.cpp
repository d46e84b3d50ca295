#include "common/database/DataBaseWrapper.h"

#include "common/database/QBDatabase.h"
#include "common/database/QBResultSet.h"
#include "common/database/QVDatabaseWrapper.h"
#include "common/database/ListingJournalCopy.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SafeFile.h"
#include "common/platform/UserFileIdentity.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <exception>
#include <thread>

namespace {
// Set while a pass runs anywhere in the process.
std::atomic<bool> gShouldGoInSide{false};
constexpr int kJournalColumns = 13;
constexpr int kRecordValues = 12;
} // namespace

DataBaseWrapper::DataBaseWrapper(Hooks hooks)
    : mHooks(std::move(hooks)), mWriter(std::make_unique<LocalQVDatabaseWrapper>())
{
}

DataBaseWrapper::~DataBaseWrapper() = default;

void DataBaseWrapper::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
    else
        ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, true);
}

bool DataBaseWrapper::updateMasterDataBase(const QString &folder, const QString &user, bool *seenOut,
                                           const std::optional<ChildUser> &fileUser)
{
    if (seenOut)
        *seenOut = false;
    bool expected = false;
    if (!gShouldGoInSide.compare_exchange_strong(expected, true))
        return false;
    bool merged = false;
    bool seen = false;
    {
        const std::lock_guard<std::mutex> lock(mLock);
        try {
            merged = mergePass(folder, user, &seen, fileUser);
        } catch (const std::exception &e) {
            trace(QStringLiteral("Exception in local DB merge of %1: %2")
                      .arg(folder, QString::fromUtf8(e.what())));
        } catch (...) {
            trace(QStringLiteral("Exception in local DB merge of %1").arg(folder));
        }
    }
    gShouldGoInSide = false;
    if (seenOut)
        *seenOut = seen;
    if (seen && mHooks.restoreViewChanged)
        mHooks.restoreViewChanged(folder, user);
    return merged;
}

bool DataBaseWrapper::mergePass(const QString &folder, const QString &user, bool *seen,
                                const std::optional<ChildUser> &fileUser)
{
    std::optional<UserFileIdentity> identity;
    if (fileUser)
        identity.emplace(*fileUser);
    if (identity && !identity->active()) {
        trace(QStringLiteral("Local DB path %1 is not merged: its user's rights could not be taken").arg(folder));
        return false;
    }
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink())
        return false;
    // Journal names begin with their start time: oldest first, so a later change of a path wins.
    QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    bool merged = false;
    for (const QString &entry : std::as_const(entries)) {
        if (QFileInfo(entry).suffix() != QLatin1String("zpt"))
            continue;
        const QString path = folder + entry;
        if (SafeFile::isSymbolicLink(path))
            continue;
        *seen = true;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        // Journals may be a user's (the windowed application writes them): only a private copy of a
        // checked file is ever opened.
        ListingJournalCopy copy(folder, entry);
        if (!copy.isValid()) {
            trace(QStringLiteral("DB Error tempDB %1 code %2").arg(copy.error()).arg(14));
            continue;
        }
        {
            QBDatabase journal(copy.copyPath());
            if (!journal.open()) {
                trace(QStringLiteral("DB Error tempDB %1 code %2")
                          .arg(journal.lastErrorMessage())
                          .arg(journal.lastErrorCode()));
                journal.close();
                continue;
            }
            auto rows =
                journal.executeQuery(QStringLiteral("SELECT * FROM FILE_TABLE_TEMP WHERE OPERATION_TYPE = ? "
                                                    "order by FILEPATH"),
                                     QStringLiteral("INSERT"));
            const int code = journal.lastErrorCode();
            if (!rows || code == 1 || code == 5 || code == 6 || code == 14) {
                trace(
                    QStringLiteral("DB Error tempDB1 %1 code %2").arg(journal.lastErrorMessage()).arg(code));
                if (rows)
                    rows->close();
                journal.close();
                continue;
            }
            if (code != 0)
                trace(
                    QStringLiteral("DB Error tempDB2 %1 code %2").arg(journal.lastErrorMessage()).arg(code));
            const int columns = rows->columnCount();
            rows->close();
            journal.close();
            // A journal of another form is neither merged nor removed.
            if (columns != kJournalColumns)
                continue;
        }
        LocalQVDatabaseWrapper wrapper(fileUser);
        wrapper.setIsDedupServer(mHooks.isDedupServer && mHooks.isDedupServer(user));
        wrapper.openDatabaseAtPath(copy.copyFolder(), copy.copyName());
        if (wrapper.updateMasterDatabase(folder, user)) {
            wrapper.removeDataBaseAtPath(copy);
        } else {
            trace(QStringLiteral("Local DB path %1 merge error %2 DB Error : %3")
                      .arg(folder)
                      .arg(0)
                      .arg(wrapper.lastErrorCode()));
        }
        merged = true;
    }
    return merged;
}

bool DataBaseWrapper::initializewithDatabase(const QString &folder, const QString &)
{
    return mWriter && mWriter->initializeDatabaseAtPath(folder, QString(), false);
}

void DataBaseWrapper::beginTransaction()
{
    if (mWriter)
        mWriter->beginTransaction();
}

void DataBaseWrapper::commitTransaction()
{
    if (mWriter)
        mWriter->commitTransaction();
}

bool DataBaseWrapper::insert(const QVariantList &record)
{
    return mWriter && record.size() == kRecordValues && mWriter->insertRecord(record, false, false);
}

bool DataBaseWrapper::update(const QVariantList &record)
{
    return mWriter && record.size() == kJournalColumns && mWriter->updateRecord(record, false, false);
}

bool DataBaseWrapper::rename(const QVariantList &record)
{
    // The writer keeps no rename rows of its own; a rename is an update of the row's values.
    return update(record);
}

bool DataBaseWrapper::deleteRecord(const QString &path)
{
    return mWriter && mWriter->deleteRecord(path, false, false);
}

void DataBaseWrapper::unInitializeDatabase()
{
    if (!mWriter)
        return;
    mWriter->unInitializeDatabase();
    mWriter.reset();
}
