// A backup asked for on the local link, as the windowed application asks for it: the engine's
// message server, the routing, the coordinator, the real controller and enumeration manager with
// the engine argument table they build, and the stand-in transfer engine and service.
#include "tests/engine/operations/OperationsTestSupport.h"
#include "tests/engine/operations/QuarvelCoreOperationsCoordinatorTestAccess.h"

#include "tests/support/LinkTestClient.h"
#include "common/network/OperationFollower.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/CurrentJobsFile.h"
#include "engine/operations/QuarvelEngineInputFilesCreator.h"
#include "engine/operations/QuarvelEnumerateBackupManager.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/shell/ClientBindingMessages.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace {

class Binding : public ClientBindingMessages {
public:
    void handlePingMessage(const QVariantMap &data,
                           const std::shared_ptr<LocalMessageSocket> &connection) override
    {
        UserDS::userDsObject()->addEntryForUser(data.value("quarvelUserName").toString(),
                                                data.value("profileName").toString(), connection, true);
        ++pings;
    }
    void handlePingFromMonitor(const QVariantMap &, const std::shared_ptr<LocalMessageSocket> &) override {}
    void handleLogout(const QVariantMap &) override {}
    void handleAutoLogin(const QVariantMap &) override {}
    void handleNormalLogin(const QVariantMap &) override {}
    std::atomic<int> pings{0};
};

// Writes the set's files into one list once the test opens the gate, then declares the lists
// complete.
class GatedListCreator : public QuarvelEngineInputFilesCreator {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        bool started = false;
    };

    GatedListCreator(const QuarvelEnumerateBackupManager::ListRequest &request, std::shared_ptr<Gate> gate)
        : mRequest(request), mGate(std::move(gate))
    {
    }
    ~GatedListCreator() override
    {
        stopProcessFileCreation();
        if (mThread.joinable())
            mThread.join();
    }
    void startProcessFileCreation() override
    {
        mThread = std::thread([this] {
            {
                std::unique_lock lock(mGate->mutex);
                mGate->started = true;
                mGate->changed.notify_all();
                mGate->changed.wait(lock, [this] { return mGate->open || mStopped; });
                if (mStopped)
                    return;
            }
            QStringList files;
            quint64 bytes = 0;
            for (const QString &path : std::as_const(mRequest.set)) {
                files << path;
                bytes += quint64(QFileInfo(path).size());
            }
            writeTextFile(mRequest.operationFolder + QStringLiteral("File_0"),
                          files.join(QLatin1Char('\n')).toUtf8());
            mRequest.delegate->didCreateFileWithIndex(
                0,
                {{QStringLiteral("totalFilesConsidered"), quint64(files.size())},
                 {QStringLiteral("totalFileSizeConsidered"), bytes}},
                QStringLiteral("File"));
            mRequest.delegate->didCompleteFileListCreationWithDetails({});
        });
    }
    void stopProcessFileCreation() override
    {
        std::lock_guard lock(mGate->mutex);
        mStopped = true;
        mGate->changed.notify_all();
    }

private:
    QuarvelEnumerateBackupManager::ListRequest mRequest;
    std::shared_ptr<Gate> mGate;
    bool mStopped = false; // under the gate's mutex; a run's own, as each run has its creator
    std::thread mThread;
};

struct BackupOverTheLink : testing::Test {
    OperationWorld w{true};
    QStringList sources;
    ZazivurAvevezController controller;
    std::shared_ptr<Binding> binding = std::make_shared<Binding>();
    std::shared_ptr<GatedListCreator::Gate> gate = std::make_shared<GatedListCreator::Gate>();
    LinkTestClient link;

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.writeSignIn();
        ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
        for (int i = 0; i < 3; ++i) {
            const QString path = w.root() + QStringLiteral("/data/file%1.txt").arg(i);
            writeTextFile(path, QStringLiteral("content of file %1\n").arg(i).repeated(40).toUtf8());
            sources << path;
        }
        w.writeBackupSet(sources);
        // The online backup walks the set.
        ASSERT_TRUE(
            PropertyList::write(w.profilePath(QStringLiteral("UserStatusForDedup")),
                                QVariantMap{{QStringLiteral("EnumerationStatus"), QStringLiteral("0")}}));
        const auto listGate = gate;
        QuarvelEnumerateBackupManager::setFilesCreatorFactory(
            [listGate](const QuarvelEnumerateBackupManager::ListRequest &request) {
                return std::make_shared<GatedListCreator>(request, listGate);
            });

        controller.messageHandlers().binding = binding;
        installCoreOperations(controller);
        ASSERT_TRUE(controller.initializeTCPServer());
        ASSERT_TRUE(link.connectToEngine(controller.listeningPort()));
        link.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
        ASSERT_TRUE(spinUntil([&] { return binding->pings == 1; }));
    }

    QVariantMap request(int action) const
    {
        QVariantMap details = w.details(0, 0);
        details.insert(QStringLiteral("actionType"), action);
        return details;
    }
    bool waitForProgress(int type, int milliseconds = 60000)
    {
        return spinUntil([&] { return !link.progress(type).isEmpty(); }, milliseconds);
    }
    QString operationFolder() const
    {
        return QuarvelOperationFolder::runFolderForProfile(w.profile, w.user, QStringLiteral("Backup"));
    }
    static QString readText(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace

TEST_F(BackupOverTheLink, BackupRequestRunsToTheStandInAndEndsWithItsStatistics)
{
    link.send("clientCoreOperation", request(0));
    ASSERT_TRUE(waitForProgress(0, 10000));
    const QVariantList jobs = CurrentJobsFile::jobsForUser(w.user);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].toMap().value(QStringLiteral("profileName")), w.profile);

    ASSERT_TRUE(waitForProgress(6));
    const QVariantMap done = link.progress(6);
    EXPECT_EQ(done.value(QStringLiteral("userName")), w.user);
    const QVariantMap data = done.value(QStringLiteral("operationData")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("completionStatus")).toInt(), 0);
    const QVariantMap stats = data.value(QStringLiteral("statsData")).toMap();
    EXPECT_EQ(stats.value(QStringLiteral("fileCountConsideredForEngine")).toString(), QStringLiteral("3"));
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toString(), QStringLiteral("3"));
    EXPECT_FALSE(stats.contains(QStringLiteral("fileCountFailureForEngine"))) << "no failures";
    EXPECT_EQ(stats.value(QStringLiteral("DidFailureCountMismatchOccur")), false);

    // The coordinator let the operation go: job and slot are free, the engine's secrets are gone.
    ASSERT_TRUE(spinUntil([&] {
        return !QuarvelCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(w.user, 0,
                                                                                                 w.profile);
    }));
    EXPECT_TRUE(CurrentJobsFile::jobsForUser(w.user).isEmpty());
    const QString secrets = w.world.bundle.relocated(QStringLiteral("/var/lib/Quarvel/EngineSecrets"));
    ASSERT_TRUE(spinUntil(
        [&] { return QDir(secrets).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(); }));
}

TEST_F(BackupOverTheLink, PauseResumeAndStopReachTheControlFiles)
{
    {
        std::lock_guard lock(gate->mutex);
        gate->open = false;
    }
    link.send("clientCoreOperation", request(0));
    // The manager has set its operation up once it asks for lists.
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(gate->mutex);
        return gate->started;
    }));
    const QString folder = operationFolder();
    EXPECT_EQ(readText(folder + QStringLiteral("ZPThrottle")), QStringLiteral("100"));
    EXPECT_EQ(readText(folder + QStringLiteral("intCancel")), QStringLiteral("1"));

    link.send("clientCoreOperation", request(1));
    ASSERT_TRUE(waitForProgress(4, 10000));
    EXPECT_EQ(readText(folder + QStringLiteral("ZPThrottle")), QStringLiteral("-1"));
    link.send("clientCoreOperation", request(2));
    ASSERT_TRUE(waitForProgress(5, 10000));
    EXPECT_EQ(readText(folder + QStringLiteral("ZPThrottle")), QStringLiteral("100"));

    link.send("clientCoreOperation", request(3));
    ASSERT_TRUE(waitForProgress(6));
    EXPECT_EQ(link.progress(6)
                  .value(QStringLiteral("operationData"))
                  .toMap()
                  .value(QStringLiteral("completionStatus"))
                  .toInt(),
              2);
    EXPECT_TRUE(spinUntil([&] { return CurrentJobsFile::jobsForUser(w.user).isEmpty(); }));
}

TEST_F(BackupOverTheLink, ApplicationsOfOneProfileKeepToTheRunsTheyStartedOrFollow)
{
    {
        std::lock_guard lock(gate->mutex);
        gate->open = false;
    }
    LinkTestClient restorer;
    ASSERT_TRUE(restorer.connectToEngine(controller.listeningPort()));
    restorer.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
    ASSERT_TRUE(spinUntil([&] { return binding->pings == 2; }));
    OperationFollower backupSide, restoreSide, latecomer;

    // One application starts a backup, held while its lists are made; the other a restore.
    QVariantMap backup = request(0);
    backup.insert(QStringLiteral("requestId"), backupSide.startRequest());
    link.send("clientCoreOperation", backup);
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(gate->mutex);
        return gate->started;
    }));
    QVariantMap restore = w.details(2, 2);
    restore.insert(QStringLiteral("requestId"), restoreSide.startRequest());
    restorer.send("clientCoreOperation", restore);
    const auto restoreEnded = [](LinkTestClient &client) {
        for (const QVariantMap &frame : client.messages())
            if (frame.value("type") == QLatin1String("operationProgress") &&
                frame.value("progressType").toInt() == 6 && frame.value("operationType").toInt() == 2)
                return true;
        return false;
    };
    ASSERT_TRUE(spinUntil([&] { return restoreEnded(restorer) && restoreEnded(link); }, 60000));

    // A third application comes while the backup runs: it hears the run again as the engine
    // resends it. Its own Backup Now would not be carried by that run: it is kept, to run when
    // that one ends, and the application keeps to it, not to the run it waits behind.
    LinkTestClient third;
    ASSERT_TRUE(third.connectToEngine(controller.listeningPort()));
    third.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
    ASSERT_TRUE(spinUntil([&] { return binding->pings == 3; }));
    sendProgressForOngoingCoreOperationToUser(controller, w.user, w.profile);
    QVariantMap again = request(0);
    again.insert(QStringLiteral("requestId"), latecomer.startRequest());
    third.send("clientCoreOperation", again);
    QVariantMap told;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const QVariantMap &frame : third.messages()) {
                EXPECT_NE(frame.value("type"), QStringLiteral("operationError")) << "refused";
                if (frame.value("type") == QLatin1String("operationQueued"))
                    told = frame.value("data").toMap();
            }
            return !told.isEmpty();
        },
        30000));
    EXPECT_TRUE(told.value("reason").toString().contains("starts when it ends"))
        << qPrintable(told.value("reason").toString());
    EXPECT_EQ(told.value("requestId"), again.value("requestId")) << "the run to come is its own";
    latecomer.queued(told);

    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    // Both backups end, the kept one after the first.
    ASSERT_TRUE(spinUntil(
        [&] {
            for (LinkTestClient *client : {&link, &restorer, &third}) {
                int ended = 0;
                for (const QVariantMap &frame : client->messages())
                    ended += frame.value("type") == QLatin1String("operationProgress") &&
                             frame.value("progressType").toInt() == 6 &&
                             frame.value("operationType").toInt() == 0;
                if (ended < 2)
                    return false;
            }
            return true;
        },
        60000));

    // Each application's frames, in the order they came, through the rule each keeps.
    struct Seen {
        QList<int> ownEnds;      // operation types of the completions taken as its own
        QList<int> othersEnds;   // those of runs it followed or left aside
        QSet<QString> ownRuns;
        int unnamed = 0;
        bool joined = false;
    };
    const auto replay = [](LinkTestClient &client, OperationFollower &follower) {
        Seen seen;
        for (const QVariantMap &frame : client.messages()) {
            if (frame.value("type") != QLatin1String("operationProgress"))
                continue;
            seen.unnamed += frame.value("operationId").toString().isEmpty();
            const OperationFollower::Verdict verdict = follower.take(frame);
            seen.joined |= verdict == OperationFollower::Verdict::Joined;
            if (verdict == OperationFollower::Verdict::Own)
                seen.ownRuns << frame.value("operationId").toString();
            if (frame.value("progressType").toInt() == 6)
                (verdict == OperationFollower::Verdict::Own ? seen.ownEnds : seen.othersEnds)
                    << frame.value("operationType").toInt();
        }
        return seen;
    };
    const Seen a = replay(link, backupSide);
    const Seen b = replay(restorer, restoreSide);
    const Seen c = replay(third, latecomer);
    for (const Seen *seen : {&a, &b, &c})
        EXPECT_EQ(seen->unnamed, 0) << "every frame names its run";
    EXPECT_EQ(a.ownEnds, QList<int>{0});
    EXPECT_EQ(a.othersEnds, (QList<int>{2, 0})) << "the restore's end and the kept backup's are not its own";
    EXPECT_EQ(b.ownEnds, QList<int>{2});
    EXPECT_EQ(b.othersEnds, (QList<int>{0, 0}));
    EXPECT_EQ(a.ownRuns.size(), 1);
    EXPECT_EQ(b.ownRuns.size(), 1);
    EXPECT_NE(a.ownRuns, b.ownRuns);
    EXPECT_EQ(c.ownEnds, QList<int>{0}) << "the latecomer's own backup ran";
    EXPECT_EQ(c.othersEnds, QList<int>{0}) << "the run it waited behind is not its own";
    EXPECT_FALSE(c.joined) << "it followed no other run meanwhile";
    EXPECT_EQ(c.ownRuns.size(), 1);
    EXPECT_NE(c.ownRuns, a.ownRuns);
    EXPECT_EQ(told.value("operationId").toString(), *a.ownRuns.cbegin()) << "told which run it waits behind";
}

// A second application's Backup Now is kept behind the first's run; its Stop then names that kept
// start: the engine withdraws it and says so to that application alone, the first application's
// backup is not stopped and ends whole, and no backup starts after it.
TEST_F(BackupOverTheLink, AStopOfAKeptBackupWithdrawsItAndTheRunningBackupEndsWhole)
{
    {
        std::lock_guard lock(gate->mutex);
        gate->open = false;
    }
    OperationFollower firstSide, secondSide;
    QVariantMap backup = request(0);
    backup.insert(QStringLiteral("requestId"), firstSide.startRequest(0));
    link.send("clientCoreOperation", backup);
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(gate->mutex);
        return gate->started;
    }));

    LinkTestClient second;
    ASSERT_TRUE(second.connectToEngine(controller.listeningPort()));
    second.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
    ASSERT_TRUE(spinUntil([&] { return binding->pings == 2; }));
    QVariantMap again = request(0);
    again.insert(QStringLiteral("requestId"), secondSide.startRequest(0));
    second.send("clientCoreOperation", again);
    const auto answered = [&second](const char *type) {
        for (const QVariantMap &frame : second.messages())
            if (frame.value("type") == QLatin1String(type))
                return frame.value("data").toMap();
        return QVariantMap();
    };
    ASSERT_TRUE(spinUntil([&] { return !answered("operationQueued").isEmpty(); }, 30000));
    secondSide.queued(answered("operationQueued"));

    // The application's Stop while kept, as its link sends it.
    const std::optional<QString> kept = secondSide.keptStart(0);
    ASSERT_EQ(kept, again.value("requestId").toString());
    QVariantMap stop = request(3);
    stop.insert(QStringLiteral("requestId"), *kept);
    second.send("clientCoreOperation", stop);
    ASSERT_TRUE(spinUntil([&] { return !answered("operationWithdrawn").isEmpty(); }, 10000));
    EXPECT_EQ(answered("operationWithdrawn").value("requestId"), *kept);
    EXPECT_TRUE(answered("operationError").isEmpty())
        << qPrintable(answered("operationError").value("reason").toString());
    EXPECT_TRUE(QuarvelCoreOperationsCoordinatorTestAccess::pendingOperationForUser(
                    *QuarvelCoreOperationsCoordinator::sharedCoordinator(), w.user, w.profile)
                    .isEmpty())
        << "the kept start is gone";

    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    ASSERT_TRUE(waitForProgress(6));
    EXPECT_EQ(link.progress(6).value("operationData").toMap().value("completionStatus").toInt(), 0)
        << "the running backup was stopped";
    for (const QVariantMap &frame : link.messages())
        EXPECT_NE(frame.value("type"), QStringLiteral("operationWithdrawn"))
            << "the first application was told";
    ASSERT_TRUE(spinUntil([&] {
        return !QuarvelCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(w.user, 0,
                                                                                                 w.profile);
    }));
    // A backup asked for now starts at once: no withdrawn start took the slot before it.
    QVariantMap next = request(0);
    next.insert(QStringLiteral("requestId"), firstSide.startRequest(0));
    link.send("clientCoreOperation", next);
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const QVariantMap &frame : link.messages())
                if (frame.value("type") == QLatin1String("operationProgress") &&
                    frame.value("requestId") == next.value("requestId"))
                    return true;
            return false;
        },
        30000));
    for (const QVariantMap &frame : link.messages())
        EXPECT_NE(frame.value("requestId"), *kept) << "the withdrawn start ran";
    ASSERT_TRUE(spinUntil(
        [&] {
            int ended = 0;
            for (const QVariantMap &frame : link.messages())
                ended += frame.value("type") == QLatin1String("operationProgress") &&
                         frame.value("progressType").toInt() == 6;
            return ended == 2;
        },
        60000));
}
