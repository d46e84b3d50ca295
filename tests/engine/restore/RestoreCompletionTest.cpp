// The ends of a restore: the lists and the engines finish in either order, a cancel, a failed
// search, no list at all; each restore is reported complete exactly once.
#include "tests/engine/restore/RestoreTestSupport.h"

#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Step = ScriptedListCreator::Step;

struct RestoreRoads : testing::Test {
    OperationWorld w{true};
    QStringList sources;
    std::unique_ptr<ManagerRun> run;

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        for (int i = 0; i < 3; ++i) {
            const QString path = w.root() + QStringLiteral("/data/file%1.txt").arg(i);
            writeTextFile(path, QStringLiteral("content %1\n").arg(i).repeated(40 + i).toUtf8());
            sources << path;
        }
        backUpToService(w, sources);
        run = std::make_unique<ManagerRun>(w);
    }
    void TearDown() override { run.reset(); }

    // The list creators the manager made, to see that their scripts have run out.
    std::shared_ptr<QList<std::weak_ptr<ScriptedListCreator>>> creators =
        std::make_shared<QList<std::weak_ptr<ScriptedListCreator>>>();
    void script(QList<Step> steps)
    {
        QuarvelRestoreManager::setFilesCreatorFactory(
            [steps, made = creators](const QuarvelRestoreManager::ListRequest &request) {
                auto creator = std::make_shared<ScriptedListCreator>(request, steps);
                made->append(creator);
                return creator;
            });
    }
    static Step started()
    {
        return [](ScriptedListCreator &c) { c.request().delegate->didStartEngineFileCreation(); };
    }
    Step list()
    {
        const QStringList files = sources;
        const QString base = QLatin1Char('/') + w.computer;
        return [files, base](ScriptedListCreator &c) { c.writeList(0, base, files); };
    }
    static Step complete(const QVariantMap &details = {})
    {
        return [details](ScriptedListCreator &c) {
            c.request().delegate->didCompleteFileListCreationWithDetails(details);
        };
    }
    void expectRestored()
    {
        for (const QString &file : std::as_const(sources))
            EXPECT_EQ(contentOf(run->into + file), contentOf(file)) << qPrintable(file);
    }
    // Nothing arrives after the one completion.
    void expectSingleCompletion(qint32 status)
    {
        ASSERT_TRUE(run->controller.waitForCompletion());
        // Whatever could still report an end is over: the list scripts have run out, the engines
        // have ended and the decisions their ends queued are taken (the query waits behind them);
        // a second completion is then in the manager's completion queue or nowhere.
        ASSERT_TRUE(spinUntil([&] {
            for (const auto &weak : std::as_const(*creators))
                if (const auto creator = weak.lock(); creator && !creator->scriptDone())
                    return false;
            return true;
        }));
        if (QuarvelCoreOperationEnginesController *pool = run->manager->enginesController()) {
            ASSERT_TRUE(spinUntil([&] { return pool->runningEngineCount() == 0; }));
            (void)pool->didAllLinkBackupEnginesCompletedProcessingAndWaiting();
        }
        run->manager->waitForQueuedCompletionWork();
        EXPECT_EQ(run->controller.completions(), 1);
        EXPECT_EQ(run->controller.status(), status);
    }
};

QuarvelOperationErrorDataModel errorRecord(qint32 type, const QString &text)
{
    QuarvelOperationErrorDataModel record;
    record.setFailureType(type);
    record.setErrorDescription(text);
    return record;
}

} // namespace

TEST_F(RestoreRoads, EnginesDoneWhileTheSearchGoesOnWaitForTheLists)
{
    const QString folderName = QStringLiteral("Empty Folder encountered: [x] /Mac/empty");
    script(
        {started(), list(),
         [](ScriptedListCreator &c) {
             // The engines finish first; the search still runs.
             const QuarvelCoreOperationEnginesController *pool = c.manager()->enginesController();
             ASSERT_TRUE(c.waitUntil([&] { return pool->numberOfEnginesCompletedProcessing() == 1; }));
             // The pool's decision on that end has been taken (the query waits behind it), and the
             // manager has dealt with what the decision queued for it.
             (void)c.manager()->enginesController()->didAllLinkBackupEnginesCompletedProcessingAndWaiting();
             c.manager()->waitForQueuedCompletionWork();
             EXPECT_EQ(c.request().operationData->operationCurrentState(),
                       QuarvelOperationDataModel::Running);
         },
         [folderName](ScriptedListCreator &c) {
             c.request().delegate->didEncounterFileErrorFileListCreationWithDetails(
                 {{QStringLiteral("errorData"),
                   QVariant::fromValue(errorRecord(QuarvelOperationErrorDataModel::Failure, folderName))}});
         },
         complete()});
    run->start();
    expectSingleCompletion(0);
    expectRestored();
    ASSERT_EQ(run->controller.listErrors().size(), 1);
    EXPECT_EQ(run->controller.listErrors().first().errorDescription(), folderName);
    EXPECT_EQ(run->controller.listsCompleted(), 1);
    // The operation's folder and its own search folder are gone; the search folder was its alone.
    EXPECT_FALSE(QFileInfo::exists(run->manager->pathForOperationFolder()));
    EXPECT_FALSE(run->manager->searchFolder().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(run->manager->searchFolder()));
}

TEST_F(RestoreRoads, ListsDoneWhileEnginesRunCompleteWhenTheEnginesEnd)
{
    script({started(), list(), complete()});
    run->start();
    expectSingleCompletion(0);
    expectRestored();
    EXPECT_FALSE(run->manager->waitingForSearchToComplete());
}

TEST_F(RestoreRoads, ACancelDuringTheSearchStartsNoEngineAndCompletesOnceAsCancelled)
{
    std::atomic<bool> cancel{false};
    script({started(),
            [&cancel](ScriptedListCreator &c) {
                cancel = true;
                ASSERT_TRUE(c.waitUntil([&] { return c.stopped(); }));
            },
            // A list that arrives after the stop is dropped.
            list(), complete()});
    run->start();
    ASSERT_TRUE(spinUntil([&] { return cancel.load(); }));
    run->manager->cancelOperation();
    expectSingleCompletion(3);
    EXPECT_EQ(run->manager->enginesController()->numberOfEnginesLaunched(), 0);
    EXPECT_FALSE(QFileInfo::exists(run->into + sources.first()));
}

TEST_F(RestoreRoads, AFailedSearchFailsTheRestoreWithItsReason)
{
    const QString reason = QStringLiteral("Reason: There are no files to restore");
    script(
        {started(),
         complete({{QStringLiteral("errorData"),
                    QVariant::fromValue(errorRecord(QuarvelOperationErrorDataModel::Critical, reason))}})});
    run->start();
    expectSingleCompletion(2);
    EXPECT_EQ(run->controller.errorText(), reason);
    EXPECT_EQ(run->manager->enginesController()->numberOfEnginesLaunched(), 0);
}

TEST_F(RestoreRoads, NoListCompletesAtOnceWithoutAnyEngine)
{
    script({started(), complete()});
    run->start();
    expectSingleCompletion(0);
    EXPECT_EQ(run->manager->enginesController()->numberOfEnginesLaunched(), 0);
}

TEST_F(RestoreRoads, WithoutAListCreatorOrWritableDestinationTheRestoreFails)
{
    run->start();
    expectSingleCompletion(2);
    EXPECT_FALSE(run->controller.errorText().isEmpty());

    auto second = std::make_unique<ManagerRun>(w);
    script({started(), complete()});
    second->data->setRestoreDestinationPath(w.root() + QStringLiteral("/missing"));
    second->start();
    ASSERT_TRUE(second->controller.waitForCompletion());
    EXPECT_EQ(second->controller.status(), 2);
    EXPECT_TRUE(second->controller.errorText().contains(QStringLiteral("does not have write permission")));
}

// The two halves of the end arriving together, again and again: one completion every time.
TEST(RestoreCompletionRace, ListsAndEnginesEndingTogetherCompleteOnce)
{
    OperationWorld w;
    for (int round = 0; round < 200; ++round) {
        ManagerRun run(w);
        run.data->setEngineFileCreationState(QuarvelOperationDataModel::ListCreationRunning);
        run.data->setEnginesProcessingState(1);
        std::atomic<int> ready{0};
        auto together = [&ready](const std::function<void()> &call) {
            return std::thread([&ready, call] {
                ++ready;
                while (ready < 2) {
                }
                call();
            });
        };
        std::thread engines =
            together([&] { run.manager->enginesControllerDidCompleteAllEnginesProcessing(); });
        std::thread lists = together([&] { run.manager->didCompleteFileListCreationWithDetails({}); });
        engines.join();
        lists.join();
        ASSERT_TRUE(run.controller.waitForCompletion(5000)) << "round " << round;
        run.manager->waitForQueuedCompletionWork();
        ASSERT_EQ(run.controller.completions(), 1) << "round " << round;
    }
}

// Run as root, the engine's restored files become the profile user's; what was there before stays.
TEST_F(RestoreRoads, RestoredItemsBecomeTheUsersAndNothingElseDoes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to another user needs root";
    const struct passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    run.reset();
    w.profile = QStringLiteral("nobody");
    QDir().mkpath(w.home());
    run = std::make_unique<ManagerRun>(w);
    ASSERT_EQ(::chown(QFile::encodeName(run->into).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(w.root()).constData(), 0755), 0);
    const QString before = run->into + QStringLiteral("/kept.txt");
    writeTextFile(before, "root's own");
    script({started(), list(), complete()});
    run->start();
    expectSingleCompletion(0);
    expectRestored();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(run->into + sources.first()).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
    ASSERT_EQ(::lstat(QFile::encodeName(before).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
}
