// A driver restore whose folder is searched by the engine's restore-set search (a stand-in engine
// that prints what the account holds): the found files reach the restore lists.
#include "tests/support/TestApplication.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/driver/DriverRuns.h"
#include "common/network/ProxyController.h"
#include "engine/shell/DriverRestoreSearch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {
const char kEngine[] = R"(#!/bin/sh
D=$(dirname "$0")
cat "$D/out"
exit 0
)";

struct Services : DriverEndServices {
    void later(std::chrono::milliseconds, std::function<void()>) override {}
    void done(const QString &action) override { calls << action; }
    QStringList calls;
};

struct Paths : DriverPaths {
    QString pathForKey(const QString &) const override { return {}; }
};

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}
} // namespace

TEST(DriverRestoreSearch, TheFoldersFilesFoundByTheEngineReachTheRestoreLists)
{
    const std::unique_ptr<QCoreApplication> app = applicationUnlessRunning();
    TestBundle bundle;
    QTemporaryDir dir;
    const QString engine = dir.filePath("engine");
    {
        QFile file(engine);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kEngine);
    }
    QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QFile out(dir.filePath("out"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("<item fname=\"/docs/a.txt\" file_ver=\"1\" size=\"5\"/>\n"
                  "<item fname=\"/docs/sub/b.txt\" file_ver=\"1\" size=\"7\"/>\n");
    }
    ClientUser account;
    account.setUserName("Pat");
    account.setPassword(encryptedString("secret"));
    account.setPort("--port=443");
    account.setVornServerIP("127.0.0.1");
    account.setServerIP("127.0.0.1");
    account.setEncodedPwd("ENCPW");
    account.setEncodedPvtKey("ENCKEY");

    const passwd *self = ::getpwuid(::geteuid());
    DriverState state;
    state.mIsVornUser = true;
    state.currentDaemonOperationProfile = QString::fromLocal8Bit(self->pw_name);
    Services services;
    Paths paths;
    DriverJobEnds ends(state, services);
    DriverListFiles files({dir.filePath("lists"), dir.filePath("lists/List_%ld"), dir.filePath("lists/Small_%ld"),
                           state.currentDaemonOperationProfile},
                          true);
    std::vector<int> started;
    std::unique_ptr<DriverRuns> runs;
    DriverRuns::Parts parts{state, paths, services, ends, files};
    parts.startEngine = [&](int engine, const QString &) { started.push_back(engine); };
    parts.makeSearch = [&]() -> std::unique_ptr<DriverRestoreSearchPort> {
        auto search = std::make_unique<SearchController>(account, true);
        search->setExecutorPath(engine);
        search->setProxyDetails(ProxyController::fromSettings({}));
        search->setIsDedupAccount(false);
        search->setFinishDelay(std::chrono::milliseconds(0));
        return std::make_unique<DriverRestoreSearch>(std::move(search), [&] { return runs->searchEvents(); });
    };
    runs = std::make_unique<DriverRuns>(parts);

    const QString location = dir.filePath("restore");
    QDir().mkpath(location);
    ASSERT_EQ(runs->executeRestore({{DriverRestoreLists::Entry::Type::Folder, "/docs", 0}}, location),
              DriverRuns::Start::Started);
    QDeadlineTimer deadline(20000);
    while (!state.isSearchFinished && !deadline.hasExpired())
        zptest::serveEvents();
    ASSERT_TRUE(state.isSearchFinished);
    EXPECT_EQ(state.mBackupsetFileCount, 2);
    EXPECT_EQ(readAll(files.listPath(0)), "//\ndocs/sub/b.txt");
    EXPECT_EQ(readAll(files.listPath(1)), "//\ndocs/a.txt");
    EXPECT_EQ(started, (std::vector<int>{1, 2}));
    EXPECT_EQ(state.mTotalFileCount, 2);
}
