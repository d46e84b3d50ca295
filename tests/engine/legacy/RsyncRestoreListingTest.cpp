// An rsync-type account's folder restore lists the folder from the sister server's rsync daemon
// on its plain port: the search the engine's services make for the account, expanded as the older
// job path expands a restore set's folder, run through the stand-in transfer engine and Debian's
// rsync against a daemon on 127.0.0.1, on a free port the configuration names as the plain port.
#include "tests/support/RsyncDaemon.h"
#include "tests/support/EventWait.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "standins/qvornutil/QvornRsyncFront.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/UserDS.h"
#include "engine/shell/ControllerRestoreSearch.h"
#include "engine/shell/LegacyJobServices.h"
#include "engine/shell/SearchController.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

TEST(RsyncRestoreListing, AFolderIsListedFromTheSisterServersDaemonOnThePlainPort)
{
    if (QvornRsyncFront::rsyncProgram().isEmpty())
        GTEST_SKIP() << "rsync is not installed (scripts/setup installs it)";
    StandinHarness::ensureApplication();
    StandinHarness h;
    const QString module = h.path("module");
    TestFiles::write(module + "/docs/a.txt", "alpha");
    TestFiles::write(module + "/docs/sub/b.txt", "bravo!");
    TestFiles::write(module + "/other/c.txt", "not asked for");
    // Nightly version 3 of the account, served as a module of its own.
    const QString version3 = h.path("version3");
    TestFiles::write(version3 + "/docs/old.txt", "as it was");
    RsyncDaemon daemon;
    RsyncDaemon::Options options;
    options.otherModules.insert("zephane3", version3);
    ASSERT_TRUE(daemon.start(QvornRsyncFront::rsyncProgram(), h.root(), module, options))
        << daemon.errorText().toStdString();
    // The daemon took a free port; the configuration names it as the plain port.
    TestBundle bundle(MainBundle::Application::Engine, {{"RsyncPlainPort", QString::number(daemon.port())}});

    ZazivurAvevezController controller;
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    UserDS *registry = UserDS::userDsObject();
    registry->setShouldUpdateDedupType(true);
    registry->setUserType(AccountType::Rsync, "carol");
    registry->setShouldUpdateDedupType(false);
    ClientUser account;
    account.setUserName("carol");
    account.setPassword(encryptedString("pw"));
    // The storage server is elsewhere: the listing must go to the sister server.
    account.setServerIP("192.0.2.1");
    account.setPort("--port=443");
    account.setVornServerIP("127.0.0.1");

    const QString profile = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
    const QList<std::pair<QString, QStringList>> cases{
        {"/docs", {"/docs/a.txt", "/docs/sub/b.txt"}},
        {"/docs/", {"/docs/a.txt", "/docs/sub/b.txt"}},
        {"/BackUp_nightly.3_MAC/docs", {"/BackUp_nightly.3_MAC/docs/old.txt"}},
    };
    for (const auto &[folder, expected] : cases) {
        SCOPED_TRACE(folder.toStdString());
        auto search = services->makeRestoreSearch(account, profile);
        ASSERT_TRUE(search);
        search->setExecutorPath(StandinHarness::binary("qvornutil"));
        search->setFinishDelay(std::chrono::milliseconds(0));
        // The folder of a restore set, expanded as the older job path expands it.
        ControllerRestoreSearch folderSearch(std::move(search), QString(), false);
        QStringList names;
        QString ended;
        LegacyRestoreSearch::Callbacks callbacks;
        callbacks.received = [&](const QVariantList &entries) {
            for (const QVariant &entry : entries)
                names << entry.toMap().value(QStringLiteral("FileName")).toString();
        };
        callbacks.finished = [&] { ended = QStringLiteral("finished"); };
        callbacks.failed = [&](const QString &error) { ended = QStringLiteral("failed: ") + error; };
        folderSearch.start(folder, callbacks);
        QDeadlineTimer deadline(60000);
        while (ended.isEmpty() && !deadline.hasExpired())
            zptest::serveEvents();
        EXPECT_EQ(ended, QStringLiteral("finished"));
        // Every file below the folder, those at its top too, with its whole path.
        names.sort();
        EXPECT_EQ(names, expected);
    }
}
