#pragma once

#include "TestBundle.h"

#include "database/DataBaseController.h"
#include "database/QBDatabase.h"
#include "database/QBDatabaseAdditions.h"
#include "database/QBDatabaseQueue.h"
#include "database/QBResultSet.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// A controller for user "bob" and profile "alice" whose home is the test's own folder.
class ControllerFixture : public ::testing::Test {
protected:
    static constexpr const char *kUser = "bob";
    static constexpr const char *kProfile = "alice";
    static constexpr const char *kOnline = "Online";

    std::unique_ptr<DataBaseController> make(bool dedup, int typeOfUser, const QString &mpcName = "Mac-One")
    {
        DataBaseController::AccountServices services;
        services.homeFolder = bundle.home();
        services.typeOfUser = [typeOfUser] { return typeOfUser; };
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

    static QVariantMap fileDetail(const QString &path, const QString &lmd = "01-15-2024 10:00:00",
                                  qint64 size = 100, bool excluded = false)
    {
        return {{"filePath", path}, {"LMD", lmd}, {"fileSize", size}, {"isExcluded", excluded}};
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

    TestBundle bundle{MainBundle::Application::Engine};
};
