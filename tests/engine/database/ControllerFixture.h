#pragma once

#include "tests/support/TestBundle.h"

#include "engine/database/DataBaseController.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QBResultSet.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

class DataBaseControllerTestAccess {
public:
    // The profiles and backup types whose rows the background delete-all still has to remove.
    static QHash<QString, QStringList> toDeleteProfileBackupSetType(const DataBaseController &controller)
    {
        std::lock_guard lock(controller.mDeleteAllLock);
        return controller.mToDeleteProfileBackupSetType;
    }
    // Paths whose status update failed, in the order they failed, since the controller was made.
    static QStringList filesFailToUpdate(const DataBaseController &controller)
    {
        std::lock_guard lock(controller.mFailedUpdatesLock);
        return controller.mFilesFailToUpdate;
    }
};

// A controller for user "bob" and profile "alice" whose home is the test's own folder.
class ControllerFixture : public ::testing::Test {
protected:
    static constexpr const char *kUser = "bob";
    static constexpr const char *kProfile = "alice";
    static constexpr const char *kOnline = "Online";

    std::unique_ptr<DataBaseController> make(bool dedup, int typeOfUser, const QString &mpcName = "Mac-One")
    {
        // The traces are written only into folders that exist.
        bundle.pathForKey("DeduplicationTraceFilePath");
        bundle.pathForKey("InteractiveTraceFilePath");
        DataBaseController::AccountServices services;
        services.homeFolder = bundle.home();
        services.typeOfUser = [typeOfUser] { return AccountType(typeOfUser); };
        services.currentMPCName = [mpcName] { return mpcName; };
        auto controller = std::make_unique<DataBaseController>(kUser, kProfile, services);
        EXPECT_TRUE(controller->initializeMainDataBase(dedup));
        return controller;
    }

    QString folder(bool dedup) const
    {
        return bundle.home() +
               (dedup ? "/.local/share/Quarvel/bob/LDB_NEW" : "/.local/share/Quarvel/bob/LDB_PROD");
    }

    // A real folder tree under the test folder, so folder rows read real attributes.
    QString data(const QString &relative) const { return bundle.root() + "/data/" + relative; }
    QString makeFile(const QString &relative) const
    {
        const QString path = data(relative);
        QDir().mkpath(path.left(path.lastIndexOf('/')));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    static DataBaseController::FileRow fileDetail(const QString &path, const QString &lmd = "01-15-2024 10:00:00",
                                                  qint64 size = 100, bool excluded = false)
    {
        return {path, lmd, size, excluded};
    }

    static QVariantList rows(const std::shared_ptr<QBDatabaseQueue> &queue, const QString &sql,
                             const QVariantList &args = {})
    {
        QVariantList result;
        EXPECT_NE(queue, nullptr);
        if (!queue)
            return result;
        queue->inDatabase([&](QBDatabase *db) {
            auto rs = db->executeQueryWithArgumentsInArray(sql, args);
            EXPECT_NE(rs, nullptr) << sql.toStdString() << " " << db->lastErrorMessage().toStdString();
            while (rs && rs->next())
                result.append(rs->resultDictionary());
        });
        return result;
    }

    static QVariant value(const std::shared_ptr<QBDatabaseQueue> &queue, const QString &sql,
                          const QVariantList &args = {})
    {
        const QVariantList r = rows(queue, sql, args);
        return r.isEmpty() ? QVariant() : r.first().toMap().first();
    }

    static void exec(const std::shared_ptr<QBDatabaseQueue> &queue, const QString &sql,
                     const QVariantList &args = {})
    {
        ASSERT_NE(queue, nullptr);
        queue->inDatabase([&](QBDatabase *db) {
            EXPECT_TRUE(db->executeUpdateWithArgumentsInArray(sql, args))
                << sql.toStdString() << " " << db->lastErrorMessage().toStdString();
        });
    }

    // File rows as "folder|name" texts, sorted.
    static QStringList fileNames(const std::shared_ptr<QBDatabaseQueue> &queue,
                                 const QString &table = "zpfile")
    {
        QStringList names;
        for (const QVariant &row :
             rows(queue, "SELECT zpfolder.NAME AS F, " + table + ".NAME AS N FROM " + table +
                             " JOIN zpfolder ON zpfolder.DIRID = " + table + ".DIRID"))
            names.append(row.toMap().value("F").toString() + "|" + row.toMap().value("N").toString());
        names.sort();
        return names;
    }

    static QString stored(const QString &folder) { return "'" + folder + "/'"; }

    // A file row written straight into a database, folder row included.
    struct Row {
        QString path = QString();
        QString checksum = "h";
        int status = 1;
        int considered = 0;
        int excluded = 0;
        int link = 0;
        int cdp = 0;
        qint64 size = 100;
        QString fullSeek = QString(); // "p:<path>" when empty
        QString fileSeek = "s";
        QString folderSeek = "fs";
        QString lmd = "01-15-2024 10:00:00";
        QString set = "Default Backupset_alice";
    };

    static void seed(const std::shared_ptr<QBDatabaseQueue> &queue, const QList<Row> &rows)
    {
        ASSERT_NE(queue, nullptr);
        queue->inTransaction([&](QBDatabase *db, bool *) {
            for (const Row &row : rows) {
                const qsizetype slash = row.path.lastIndexOf('/');
                const QString folder = slash == 0 ? "/" : row.path.left(slash);
                const QString folderName = folder == "/" ? "'/'" : "'" + folder + "/'";
                db->executeUpdate("INSERT OR IGNORE INTO zpfolder (NAME, SEEK_ID) VALUES (?, ?)", folderName,
                                  row.folderSeek);
                const qint64 dirid =
                    longForQuery(*db, "SELECT DIRID FROM zpfolder WHERE NAME = ?", folderName);
                EXPECT_TRUE(db->executeUpdate(
                    "INSERT INTO zpfile (DIRID, NAME, FILE_LMD, FILE_SIZE, BACKUP_STATUS, BKSET_NAME, "
                    "HASH_VALUE, "
                    "EXCLUDED, CONSIDERED, SEEK_ID, FULLPATHSEEK_ID, LINK_CONSIDERED, CDP_CONSIDERED) VALUES "
                    "(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                    dirid, "'" + row.path.mid(slash + 1) + "'", row.lmd, row.size, row.status, row.set,
                    row.checksum, row.excluded, row.considered, row.fileSeek,
                    row.fullSeek.isEmpty() ? "p:" + row.path : row.fullSeek, row.link, row.cdp))
                    << db->lastErrorMessage().toStdString();
            }
        });
    }

    // One column of a file row, found by its path.
    static QVariant column(const std::shared_ptr<QBDatabaseQueue> &queue, const QString &path,
                           const QString &name)
    {
        const qsizetype slash = path.lastIndexOf('/');
        const QString folder = slash == 0 ? "/" : path.left(slash);
        return value(
            queue,
            "SELECT zpfile." + name +
                " FROM zpfile JOIN zpfolder ON zpfolder.DIRID = zpfile.DIRID WHERE zpfolder.NAME = ? "
                "AND zpfile.NAME = ?",
            {folder == "/" ? "'/'" : "'" + folder + "/'", "'" + path.mid(slash + 1) + "'"});
    }

    // A per-file result as the checksum passes report it.
    static QVariantMap result(const QString &path, const QString &checksum, int status = 1)
    {
        return {{"CHECKSUM_FILENAME", path},
                {"CHECKSUM_VALUE", checksum},
                {"CHECKSUM_FILELMD", "01-15-2024 10:00:00"},
                {"CHECKSUM_FILESIZE", 100},
                {"CHECKSUM_FILESEEKID", "s"},
                {"CHECKSUM_FOLDERSEEKID", "fs"},
                {"CHECKSUM_FULLPATHSEEKID", "p:" + path},
                {"BACKUP_STATUS", status},
                {"IS_EXCLUDED", 0},
                {"CONSIDERED", 0},
                {"CDP_CONSIDERED", 0},
                {"LINK_CONSIDERED", 0}};
    }

    // What a trace file holds after its buffer was written.
    QString trace(const QString &key) const
    {
        QFile file(bundle.pathForKey(key));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    static QStringList paths(const QVariantList &records, const QString &key = "FILE_PATH")
    {
        QStringList list;
        for (const QVariant &record : records)
            list.append(record.toMap().value(key).toString());
        list.sort();
        return list;
    }

    TestBundle bundle{MainBundle::Application::Engine};
};
