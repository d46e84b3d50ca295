// A sister-service (rsync-type) account end to end: the service's scripts over the folder an rsync
// daemon serves, and the search as a dry run of the rsync-style engine against that daemon.
#include "tests/common/vorn/VornTestSupport.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RSyncAccountSearchControllerTestAccess.h"
#include "tests/support/RsyncDaemon.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "standins/qvornutil/QvornRsyncFront.h"

#include "common/account/User.h"
#include "common/rsync/RSyncAccountSearchController.h"
#include "common/rsync/RSyncDeleteController.h"
#include "common/rsync/RSyncRequests.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

using vorntest::waitFor;

struct SearchViews : RSyncSearchDelegate {
    QStringList calls;
    QVariantList records;
    QStringList finishedList;
    QString error;
    bool ended = false;
    bool passwordInOurEnvironment = false;

    void searchDidStart(RSyncAccountSearchController &) override
    {
        calls << "start";
        passwordInOurEnvironment = !qgetenv("RSYNC_PASSWORD").isNull();
    }
    void searchDidReceiveData(const QVariantList &batch, RSyncAccountSearchController &) override
    {
        records += batch;
    }
    void searchDidFinishSuccessfully(RSyncAccountSearchController &operation) override
    {
        calls << "finish";
        for (const QVariant &record : operation.fileList())
            finishedList << record.toMap().value("FileName").toString();
        ended = true;
    }
    void searchDidFailWithError(const QString &text, RSyncAccountSearchController &) override
    {
        calls << "fail";
        error = text;
        ended = true;
    }
    void searchDidCancel(RSyncAccountSearchController &) override
    {
        calls << "cancel";
        ended = true;
    }
    QStringList names() const
    {
        QStringList out;
        for (const QVariant &record : records)
            out << record.toMap().value("FileName").toString();
        out.sort();
        return out;
    }
};

struct SisterViews : RSyncDeleteDelegate, RSyncRequestDelegate {
    QString outcome;
    QVariantList deleted;
    QVariantMap output;
    bool isW2Account() const override { return false; }
    void deleteDidStart(RSyncDeleteController &) override {}
    void deleteDidReceiveData(const QVariantList &results) override { deleted += results; }
    void deleteDidFinishSuccessfully(RSyncDeleteController &) override { outcome = "deleted"; }
    void deleteDidFailWithError(const QString &message, RSyncDeleteController &) override { outcome = message; }
    void requestDidFinishSuccessfully(QObject &, const QVariantMap &answer) override
    {
        output = answer;
        outcome = "done";
    }
    void requestDidFailWithError(const QString &message, QObject &) override { outcome = message; }
};

class SisterAccount : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QvornRsyncFront::rsyncProgram().isEmpty())
            GTEST_SKIP() << "rsync is not installed (scripts/setup installs it)";
        module = h.path("module");
        TestFiles::write(module + "/docs/a.txt", "aaa");
        TestFiles::write(module + "/docs/b.bin", "  bbbb");
        TestFiles::write(module + "/docs/with space & plus+.txt", "c");
        TestFiles::write(module + "/docs/sub/c.txt", "cc");
        TestFiles::write(module + "/docs/sub/filelist_final.ldb", "db");
        ASSERT_TRUE(daemon.start(QvornRsyncFront::rsyncProgram(), h.path("daemon"), module, {}))
            << daemon.errorText().toStdString();
        ASSERT_TRUE(h.startService());
        h.createAccount("carol", "pw", 0, {"--rsync-folder", module});
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Windowed,
            QVariantMap{{"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"}});
        User *user = User::sharedUser();
        user->setLoggedUserName("carol");
        user->setLoggedPassword("pw");
        user->setVornServerIP("127.0.0.1");
        user->setWebServerIP(QString("127.0.0.1:%1").arg(h.port()));
        user->setPort(QString("--port=%1").arg(daemon.port()));
    }

    // Runs one search to its end.
    void search(RSyncAccountSearchController &operation, SearchViews &views, const QString &root,
                const QString &key)
    {
        operation.setDelegate(&views);
        operation.setExecutorPath(StandinHarness::binary("qvornutil"));
        operation.setFinishDelay(std::chrono::milliseconds(0));
        operation.setPathRoot(root);
        operation.setSearchKey(key);
        operation.startSearch();
        ASSERT_TRUE(waitFor([&] { return views.ended; }));
    }

    StandinHarness h;
    RsyncDaemon daemon;
    QString module;
    std::unique_ptr<TestBundle> bundle;
};

TEST_F(SisterAccount, SearchListsTheDaemonFolderWithThePasswordInTheChildOnly)
{
    RSyncAccountSearchController operation;
    operation.setPathRoot("/docs/");
    operation.setSearchKey("*.txt");
    EXPECT_EQ(operation.searchArguments(),
              (QStringList{"-n", "-r", "-v", "-t", "--timeout=90", QString("--port=%1").arg(daemon.port()),
                           "--progress", "--block-size=30720", "carol@127.0.0.1::zephane//docs/*.txt",
                           "--xml-output"}));

    // Every file below the folder; ".", folders and the service's own files never.
    SearchViews all;
    search(operation, all, "/docs/", "");
    EXPECT_EQ(all.calls, (QStringList{"start", "finish"})) << all.error.toStdString();
    EXPECT_FALSE(all.passwordInOurEnvironment);
    EXPECT_EQ(all.names(), (QStringList{"a.txt", "b.bin", "sub/c.txt", "with space & plus+.txt"}));
    EXPECT_EQ(all.finishedList.size(), 4);
    EXPECT_TRUE(operation.fileList().isEmpty());
    for (const QVariant &record : all.records) {
        const QVariantMap file = record.toMap();
        if (file.value("FileName") == "b.bin") {
            EXPECT_EQ(file.value("FileSize"), "6");
            EXPECT_EQ(file.value("FileModificationDate"),
                      QFileInfo(module + "/docs/b.bin").lastModified().toString("yyyy/MM/dd HH:mm:ss"));
        }
    }
    // The search's chunk folder goes with it.
    EXPECT_TRUE(RSyncAccountSearchControllerTestAccess::currentOutputFolder(operation).isEmpty());

    // The key goes into the daemon's path and is matched again on each name.
    SearchViews matching;
    search(operation, matching, "/docs/", "*.txt");
    EXPECT_EQ(matching.names(), (QStringList{"a.txt", "with space & plus+.txt"}));

    // A refused password fails the search with the engine's words.
    User::sharedUser()->setLoggedPassword("wrong");
    SearchViews refused;
    search(operation, refused, "/docs/", "");
    EXPECT_EQ(refused.calls, (QStringList{"start", "fail"}));
    EXPECT_TRUE(refused.error.contains("error:", Qt::CaseInsensitive)) << refused.error.toStdString();
}

TEST_F(SisterAccount, CancelEndsTheSearchOnceAndAMissingEngineFails)
{
    // An engine that lists nothing until it is stopped.
    const QString engine = h.path("slow-engine");
    TestFiles::write(engine, "#!/bin/sh\nexec sleep 60\n");
    ASSERT_TRUE(QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    RSyncAccountSearchController operation;
    SearchViews views;
    operation.setDelegate(&views);
    operation.setExecutorPath(engine);
    operation.startSearch();
    operation.cancelSearch();
    operation.cancelSearch();
    EXPECT_EQ(views.calls, (QStringList{"start", "cancel"}));
    EXPECT_FALSE(operation.isRunning());

    SearchViews missing;
    operation.setDelegate(&missing);
    operation.setExecutorPath(h.path("no-such-engine"));
    operation.startSearch();
    ASSERT_TRUE(waitFor([&] { return missing.ended; }));
    EXPECT_EQ(missing.calls, (QStringList{"start", "fail"}));
}

TEST_F(SisterAccount, ListingDeleteAndSearchAgainstTheDaemonFolder)
{
    SisterViews views;
    RSyncListingController listing;
    listing.setDelegate(&views);
    listing.setPathRoot("docs");
    listing.startListing();
    ASSERT_TRUE(waitFor([&] { return !views.outcome.isEmpty(); }));
    ASSERT_EQ(views.outcome, "done");
    QStringList listed;
    for (const QVariant &item : listing.fileList())
        listed << item.toMap().value("FileName").toString();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"a.txt", "b.bin", "sub", "with space & plus+.txt"}));

    views.outcome.clear();
    RSyncDeleteController remover;
    remover.setDelegate(&views);
    remover.startDelete({"docs/a.txt", "docs/with space & plus+.txt", "docs/sub"});
    ASSERT_TRUE(waitFor([&] { return !views.outcome.isEmpty(); }));
    EXPECT_EQ(views.outcome, "deleted");
    EXPECT_TRUE(views.deleted.contains(QVariantMap{{"FilePath", "/docs/sub"}, {"FileType", "Folder"}}));
    EXPECT_FALSE(QFileInfo::exists(module + "/docs/a.txt"));

    RSyncAccountSearchController operation;
    SearchViews left;
    search(operation, left, "/docs/", "");
    EXPECT_EQ(left.names(), (QStringList{"b.bin"}));
}

} // namespace
