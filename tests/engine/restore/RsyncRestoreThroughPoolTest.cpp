// A restore of an rsync-type account driven by the restore manager: its engine pool starts the
// stand-in engine, whose rsync front runs Debian's rsync through the stunnel4 tunnel to an rsync
// daemon behind an stunnel server, all on loopback.
#include "tests/engine/restore/RestoreTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using Step = ScriptedListCreator::Step;

struct RsyncRestoreThroughPool : testing::Test {
    OperationWorld w;
    RsyncTunnelServer rsyncServer{w};
    QStringList names{QStringLiteral("plain.txt"), QStringLiteral("docs/with space.txt"),
                      QStringLiteral("docs/\"quoted\" 'name' 100%.txt"),
                      QStringLiteral("docs/\u00e9t\u00e9 \u00fcber.txt")};

    QString path(const QString &relative) const { return w.root() + QLatin1Char('/') + relative; }

    void SetUp() override
    {
        if (!rsyncServer.installed())
            GTEST_SKIP() << "rsync or stunnel4 is not installed (scripts/setup installs both)";
        QList<QPair<QString, QByteArray>> files;
        for (int i = 0; i < names.size(); ++i)
            files.append(
                {names.at(i), names.at(i).toUtf8() + QByteArray::number(i).repeated(1000 * (i + 1))});
        ASSERT_NO_FATAL_FAILURE(rsyncServer.start("Rsync restore authority", files));
    }

    void TearDown() override { rsyncServer.stop(); }

    // The list an rsync-type account's restore of the whole account gets: the base folder, the
    // paths, and "*" last.
    static void restoreWholeAccount(const QStringList &paths)
    {
        const QList<Step> steps{
            [](ScriptedListCreator &c) { c.request().delegate->didStartEngineFileCreation(); },
            [paths](ScriptedListCreator &c) {
                c.writeList(0, QStringLiteral("/"), QStringList(paths) << QStringLiteral("*"));
            },
            [](ScriptedListCreator &c) { c.request().delegate->didCompleteFileListCreationWithDetails({}); }};
        QuarvelRestoreManager::setFilesCreatorFactory(
            [steps](const QuarvelRestoreManager::ListRequest &request) {
                return std::make_shared<ScriptedListCreator>(request, steps);
            });
    }
};

} // namespace

TEST_F(RsyncRestoreThroughPool, BringsTheFilesBackThroughTheTunnel)
{
    restoreWholeAccount(names);
    ManagerRun run(w, 3);
    run.start();
    ASSERT_TRUE(run.controller.waitForCompletion());
    EXPECT_EQ(run.controller.status(), 0) << run.controller.errorText().toStdString();
    EXPECT_TRUE(run.user->isSSL());
    for (const QString &name : std::as_const(names))
        EXPECT_EQ(contentOf(run.into + QStringLiteral("/Mac/") + name), contentOf(path("rsyncstore/") + name))
            << qPrintable(name);
}

TEST_F(RsyncRestoreThroughPool, AFileTheServerLacksIsReportedAndTheRestGetsThrough)
{
    restoreWholeAccount(QStringList(names) << QStringLiteral("docs/gone.txt"));
    ManagerRun run(w, 3);
    run.start();
    ASSERT_TRUE(run.controller.waitForCompletion());
    for (const QString &name : std::as_const(names))
        EXPECT_EQ(contentOf(run.into + QStringLiteral("/Mac/") + name), contentOf(path("rsyncstore/") + name))
            << qPrintable(name);
    EXPECT_FALSE(QFileInfo::exists(run.into + QStringLiteral("/Mac/docs/gone.txt")));
    // The operation goes on; the missing file is one failed file of it.
    EXPECT_EQ(run.controller.status(), 0) << run.controller.errorText().toStdString();
    const QList<QuarvelOperationErrorDataModel> errors = run.controller.listErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().errorDescription().contains(QStringLiteral("docs/gone.txt")));
    EXPECT_TRUE(errors.first().errorDescription().contains(QStringLiteral("File / Folder does not exist")));
}
