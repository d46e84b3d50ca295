#pragma once

#include "tests/engine/operations/OperationsTestSupport.h"

#include "engine/database/DataBaseController.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBDatabaseQueue.h"
#include "engine/enumeration/DedupFileEnumerationView.h"
#include "engine/enumeration/EnumerationStateReader.h"
#include "engine/foundation/UserDS.h"
#include "engine/lists/QuarvelDBFetchTimings.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"
#include "common/platform/SystemLocations.h"
#include "engine/runner/QuarvelOperationDataModel.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <mutex>

// Pauses that keep the listing quick.
inline QuarvelDBFetchTimings fastListTimings()
{
    QuarvelDBFetchTimings timings;
    timings.pageWithRowsPause = std::chrono::milliseconds(1);
    timings.emptyPagePause = std::chrono::milliseconds(1);
    timings.pausePoll = std::chrono::milliseconds(5);
    timings.bigListPause = std::chrono::milliseconds(0);
    timings.linkMarkPause = std::chrono::milliseconds(0);
    timings.syncProgressPoll = std::chrono::milliseconds(5);
    timings.syncProgressPace = std::chrono::milliseconds(0);
    timings.enumerationStartPause = std::chrono::milliseconds(0);
    timings.checksumPoll = std::chrono::milliseconds(5);
    return timings;
}

// The registry keeps the type it learnt first for an account unless told to take a new one.
inline void setAccountType(AccountType type, const QString &user)
{
    UserDS *registry = UserDS::userDsObject();
    registry->setShouldUpdateDedupType(true);
    registry->setUserType(type, user);
    registry->setShouldUpdateDedupType(false);
}

// What a list creator reports to its manager.
class RecordingListDelegate : public QuarvelOperationProcessesFilesCreatorProtocol {
public:
    struct List {
        qint64 index;
        QVariantMap statistics;
        QString name;
    };

    void didCreateFileWithIndex(qint64 index, const QVariantMap &statistics, const QString &name) override
    {
        std::lock_guard lock(mutex);
        lists.append({index, statistics, name});
    }
    void didCompleteFileListCreationWithDetails(const QVariantMap &) override
    {
        std::lock_guard lock(mutex);
        ++completions;
    }
    void didFailToWriteRunFile(const QString &reason) override
    {
        std::lock_guard lock(mutex);
        failures.append(reason);
    }
    void updateOperationExtraDataWithKey(const QString &key) override
    {
        std::lock_guard lock(mutex);
        keys.append(key);
    }
    void updateSyncFilesCount(const QVariantMap &record) override
    {
        std::lock_guard lock(mutex);
        syncCounted.append(record.value(QStringLiteral("FILE_PATH")).toString());
    }
    void showProgressUIForRecords(const QVariantList &records, const QVariantMap &) override
    {
        std::lock_guard lock(mutex);
        for (const QVariant &record : records)
            synced.append(record.toMap().value(QStringLiteral("FILE_PATH")).toString());
    }

    std::mutex mutex;
    QList<List> lists;
    int completions = 0;
    QStringList keys;
    QStringList failures;
    QStringList syncCounted;
    QStringList synced;
};

// The operation tests' world with the engine's backup-state databases made as the engine makes them.
struct ListsWorld {
    ListsWorld(bool withService = false) : w(withService)
    {
        UserDS *registry = UserDS::userDsObject();
        registry->setDatabaseControllerFactory(
            [registry](const QString &user, const QString &profile, bool dedup) {
                DataBaseController::AccountServices services;
                services.homeFolder = SystemLocations::homeDirectoryForProfile(profile);
                services.typeOfUser = [registry, user] { return registry->typeOfUser(user); };
                services.currentMPCName = [] { return QStringLiteral("Mac"); };
                auto controller = std::make_shared<DataBaseController>(user, profile, services);
                EXPECT_TRUE(controller->initializeMainDataBase(dedup));
                return controller;
            });
        installProfileEnumeration();
        installEnumerationStateReader(*registry);
    }
    ~ListsWorld()
    {
        UserDS::userDsObject()->setDatabaseControllerFactory(nullptr);
        ProfileEnumeration::setHooks({});
        UserDS::userDsObject()->setEnumerationStateReader(nullptr);
    }

    std::shared_ptr<DataBaseController> database()
    {
        return UserDS::userDsObject()->dbControllerForUser(w.user, w.profile);
    }
    QString data(const QString &relative) const { return w.root() + QStringLiteral("/data/") + relative; }

    // Rows of an account without deduplication, as the enumeration inserts them.
    void addPlainRows(const QStringList &paths, qint64 size = 10)
    {
        QList<DataBaseController::FileRow> details;
        for (const QString &path : paths)
            details.append({path, QStringLiteral("01-15-2024 10:00:00"), size, false});
        ASSERT_TRUE(
            database()->addFilestoDBWithFilePathDetails(details, w.profile, QStringLiteral("Online")));
    }

    struct DedupRow {
        QString path;
        QString checksum;
        int status = 1;
        qint64 size = 10;
    };
    // Rows of a dedup account with their checksums, considered for the backup.
    void addDedupRows(const QList<DedupRow> &rows)
    {
        const auto queue = database()->qbdbq();
        ASSERT_NE(queue, nullptr);
        queue->inTransaction([&](QBDatabase *db, bool *) {
            for (const DedupRow &row : rows) {
                const qsizetype slash = row.path.lastIndexOf('/');
                const QString folder = QStringLiteral("'") + row.path.left(slash) + QStringLiteral("/'");
                db->executeUpdate("INSERT OR IGNORE INTO zpfolder (NAME, SEEK_ID) VALUES (?, ?)", folder,
                                  QStringLiteral("fs"));
                const qint64 dirid = longForQuery(*db, "SELECT DIRID FROM zpfolder WHERE NAME = ?", folder);
                EXPECT_TRUE(db->executeUpdate(
                    "INSERT INTO zpfile (DIRID, NAME, FILE_LMD, FILE_SIZE, BACKUP_STATUS, BKSET_NAME, "
                    "HASH_VALUE, "
                    "EXCLUDED, CONSIDERED, SEEK_ID, FULLPATHSEEK_ID, LINK_CONSIDERED, CDP_CONSIDERED) VALUES "
                    "(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                    dirid, QStringLiteral("'") + row.path.mid(slash + 1) + QStringLiteral("'"),
                    QStringLiteral("01-15-2024 10:00:00"), row.size, row.status,
                    QStringLiteral("Default Backupset_") + w.profile, row.checksum, 0, 1, QStringLiteral("s"),
                    QStringLiteral("p:") + row.path, 0, 0))
                    << db->lastErrorMessage().toStdString();
            }
        });
    }

    OperationWorld w;
};

inline QStringList readList(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
