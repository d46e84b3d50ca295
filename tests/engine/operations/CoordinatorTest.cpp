#include "tests/engine/operations/CurrentJobsFileTestAccess.h"
#include "tests/engine/operations/CoordinatorTestSupport.h"

#include "engine/foundation/UserDS.h"
#include "engine/operations/CurrentJobsFile.h"
#include "common/platform/PropertyList.h"
#include "engine/operations/ScheduleOperationFollowUp.h"
#include "engine/runner/QuarvelOperationDataModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaObject>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <thread>
#include <vector>

using namespace coordinatortest;

namespace {

class RecordingScheduler : public ScheduleOperationFollowUp {
public:
    void resetSchedulerFlagOnScheduleOperationCompletion() override { calls.append("resetFlag"); }
    void resetSchedulerPlistAfterScheduleOperationWithDetails(const QVariantMap &details) override
    {
        calls.append("resetPlist");
        preCompletion = details;
    }
    void scheduleOperationCompletedWithDetails(const QVariantMap &details) override
    {
        calls.append("completed");
        completion = details;
    }
    bool shouldPreventSystemSleepForOngoingScheduleOperation() override
    {
        calls.append("shouldPrevent");
        return preventSleep;
    }
    void wakeSystemForUpcomingScheduleOperation() override { calls.append("wakeForSchedule"); }
    void resetScheduledSleep() override { calls.append("resetSleep"); }

    QStringList calls;
    QVariantMap preCompletion;
    QVariantMap completion;
    bool preventSleep = false;
};

// An application's connection: the messages written to it, decoded.
class MessageCollector : public LocalMessageSocket {
public:
    void writeData(const QByteArray &data, long) override
    {
        std::lock_guard lock(mLock);
        mMessages << QJsonDocument::fromJson(data.mid(8)).toVariant().toMap();
    }
    quint16 localPort() const override { return 0; }
    QList<QVariantMap> messages() const
    {
        std::lock_guard lock(mLock);
        return mMessages;
    }

private:
    mutable std::mutex mLock;
    QList<QVariantMap> mMessages;
};

QVariantList jobsOf(const QString &user)
{
    return CurrentJobsFile::jobsForUser(user);
}

} // namespace

TEST_F(CoordinatorTest, StartRecordsTheJobAndBeginsTheControllerInItsSlot)
{
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    ASSERT_EQ(log.count(), 1);
    const auto controller = log.at(0);
    EXPECT_EQ(controller->operationType, 0);
    EXPECT_TRUE(controller->wasBegun());
    EXPECT_EQ(coordinator()->getOperationControllerForUser("carol", 1, "alice"), controller)
        << "one slot for backups";
    EXPECT_TRUE(coordinator()->isOperationRunning("carol", 0));
    EXPECT_FALSE(coordinator()->isOperationRunning("carol", 1)) << "an online backup is no local backup";
    EXPECT_EQ(coordinator()->getDetailsOfOngoingOperationForUser("carol", 0, "alice"),
              (QVariantMap{{"profile", "alice"}, {"startType", 0}, {"detailedType", 0}}));

    // The job record: the details' four keys, numbers as integers.
    const QVariantList jobs = jobsOf("carol");
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].toMap(), (QVariantMap{{"profileName", "alice"},
                                            {"operationDetailedType", 0LL},
                                            {"operationStartType", 0LL},
                                            {"operationType", 0LL}}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(CurrentJobsFile::path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the engine's file, nobody else's to read or write";

    const QString trace = interactiveTrace();
    EXPECT_TRUE(trace.contains("Start Core Operation with type: InteractiveStartType"));
    EXPECT_TRUE(trace.contains(
        "------------------Starting Operation With type OnlineBackupOp-----------------------"));

    controller->complete();
    EXPECT_FALSE(coordinator()->doesOperationExistForUser("carol", 0, "alice"));
    EXPECT_TRUE(CurrentJobsFileTestAccess::readAll().isEmpty()) << "the last job takes its account key along";
    EXPECT_TRUE(interactiveTrace().contains(
        "---------Operation: Backup Completed and removed from controller for user: carol----------"));
}

// A backup that finds the slot's run still going after its three looks would not be carried by
// it: it is kept and starts when that run ends.
TEST_F(CoordinatorTest, SecondBackupWaitsAndIsKeptUntilTheFirstEnds)
{
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    // A local backup shares the slot.
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 1, 8)),
                                                 0);
    EXPECT_FALSE(interactiveTrace().contains("Keeping operation with details : ")) << "still waiting";
    ASSERT_TRUE(
        pumpUntil([&] { return interactiveTrace().contains("Keeping operation with details : "); }, 30000));
    EXPECT_FALSE(interactiveTrace().contains("Cannot start operation with details : "));
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(coordinator()->getOperationControllerForUser("carol", 0, "alice"), log.at(0));
    EXPECT_EQ(jobsOf("carol").size(), 1) << "a kept start records nothing yet";

    log.at(0)->complete();
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 2 && log.at(1)->wasBegun(); }));
    EXPECT_EQ(log.at(1)->operationType, 1);
    EXPECT_EQ(coordinator()->getOperationControllerForUser("carol", 1, "alice"), log.at(1));
}

TEST_F(CoordinatorTest, WaitingBackupStartsWhenTheFirstEndsInTime)
{
    QuarvelCoreOperationsCoordinatorTestAccess::setWaitStep(*coordinator(), std::chrono::milliseconds(200));
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    const auto first = log.at(0);
    QElapsedTimer timer;
    timer.start();
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    EXPECT_LT(timer.elapsed(), 100) << "the caller never waits for the slot";
    first->complete();
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 2 && log.at(1)->wasBegun(); }));
    const auto second = coordinator()->getOperationControllerForUser("carol", 0, "alice");
    ASSERT_TRUE(second);
    EXPECT_EQ(second, log.at(1));
    EXPECT_EQ(jobsOf("carol").size(), 1);
}

// Backups asked for while the running ones are in their last transfers (or anywhere before) are
// each kept for their own account and start when that account's run ends; a second request while
// one is kept is carried by the kept one, which starts once.
TEST_F(CoordinatorTest, BackupsAskedForWhileRunsGoAreKeptAndStartAfterThemOncePerAccount)
{
    QuarvelCoreOperationsCoordinatorTestAccess::setWaitStep(*coordinator(), std::chrono::milliseconds(20));
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("dave", 0, 0)), 0);
    ASSERT_EQ(log.count(), 2);
    const auto carols = log.at(0);
    const auto daves = log.at(1);
    carols->data->setOperationCurrentState(QuarvelOperationDataModel::Completing);
    const auto keptTimes = [&] { return interactiveTrace().count("Keeping operation with details : "); };
    for (const char *user : {"carol", "dave", "carol"}) {
        const qsizetype before = keptTimes();
        coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request(user, 0, 0)),
                                                     0);
        ASSERT_TRUE(pumpUntil([&] { return keptTimes() == before + 1; }));
    }
    EXPECT_FALSE(interactiveTrace().contains("Cannot start operation with details : "));
    EXPECT_EQ(log.count(), 2) << "a run started while the slot was held";

    carols->complete();
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 3 && log.at(2)->wasBegun(); }));
    EXPECT_EQ(coordinator()->getOperationControllerForUser("carol", 0, "alice"), log.at(2));
    log.at(2)->complete();
    daves->complete();
    // Parked starts run in turn on the main thread: a second run of Carol's would have begun
    // before Dave's.
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 4 && log.at(3)->wasBegun(); }));
    EXPECT_EQ(coordinator()->getOperationControllerForUser("dave", 0, "alice"), log.at(3));
    EXPECT_FALSE(coordinator()->doesOperationExistForUser("carol", 0, "alice"))
        << "Carol's two requests made one run";
}

TEST_F(CoordinatorTest, SecondBackupWaitsForTheFirstAndAThirdIsKept)
{
    QuarvelCoreOperationsCoordinatorTestAccess::setWaitStep(*coordinator(), std::chrono::milliseconds(150));
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 1, 8)),
                                                 0);
    // The first ends while the second is still waiting: the second takes the slot.
    log.at(0)->complete();
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 2 && log.at(1)->wasBegun(); }));
    // A third finds the second running through all its looks: it is kept.
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    ASSERT_TRUE(pumpUntil([&] { return interactiveTrace().contains("Keeping operation with details : "); }));
    EXPECT_EQ(log.count(), 2);
    EXPECT_EQ(coordinator()->getOperationControllerForUser("carol", 0, "alice"), log.at(1));
    const QVariantList jobs = jobsOf("carol");
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].toMap().value("operationDetailedType"), 8LL);
}

namespace {

// A start or stop of Carol's online backup that names its requester's token.
CoreOperationRequest named(const char *token, int action = 0)
{
    QVariantMap details = request("carol", 0, 0);
    details.insert("requestId", QString::fromLatin1(token));
    details.insert("actionType", action);
    return CoreOperationRequest::fromDetails(details);
}

// Runs what the main thread has queued so far.
void serveQueued()
{
    bool served = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&served] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(pumpUntil([&] { return served; }));
}

} // namespace

// A stop that names a kept start withdraws it: the running backup is not stopped and nothing
// starts when it ends. A token the engine holds for no start stops nothing.
TEST_F(CoordinatorTest, AStopNamingAKeptStartWithdrawsItAndTheRunningBackupGoesOn)
{
    using NamedStop = QuarvelCoreOperationsCoordinator::NamedStop;
    QuarvelCoreOperationsCoordinatorTestAccess::setWaitStep(*coordinator(), std::chrono::milliseconds(20));
    coordinator()->startCoreOperationWithDetails(named("running"), 0);
    coordinator()->startCoreOperationWithDetails(named("kept"), 0);
    ASSERT_TRUE(pumpUntil([&] { return interactiveTrace().contains("Keeping operation with details : "); }));

    EXPECT_EQ(coordinator()->stopNamedStart(named("nobody's", 3)), NamedStop::Unknown);
    EXPECT_EQ(coordinator()->stopNamedStart(named("kept", 3)), NamedStop::Withdrawn);
    EXPECT_TRUE(
        QuarvelCoreOperationsCoordinatorTestAccess::pendingOperationForUser(*coordinator(), "carol", "alice")
            .isEmpty());
    EXPECT_TRUE(log.at(0)->cancelRequests().isEmpty()) << "the running backup was stopped";
    EXPECT_EQ(coordinator()->stopNamedStart(named("kept", 3)), NamedStop::Unknown) << "withdrawn once";

    log.at(0)->complete();
    ASSERT_NO_FATAL_FAILURE(serveQueued());
    EXPECT_EQ(log.count(), 1) << "the withdrawn start ran";
    EXPECT_FALSE(coordinator()->doesOperationExistForUser("carol", 0, "alice"));
}

// A kept start that carries two requesters stays for the one that does not withdraw; once it runs,
// a stop naming a start it carries stops it.
TEST_F(CoordinatorTest, AKeptStartStaysForItsOtherRequesterAndItsRunStopsOnTheirStop)
{
    using NamedStop = QuarvelCoreOperationsCoordinator::NamedStop;
    QuarvelCoreOperationsCoordinatorTestAccess::setWaitStep(*coordinator(), std::chrono::milliseconds(20));
    coordinator()->startCoreOperationWithDetails(named("running"), 0);
    const auto keptTimes = [&] { return interactiveTrace().count("Keeping operation with details : "); };
    for (const char *token : {"mine", "theirs"}) {
        const qsizetype before = keptTimes();
        coordinator()->startCoreOperationWithDetails(named(token), 0);
        ASSERT_TRUE(pumpUntil([&] { return keptTimes() == before + 1; }));
    }
    EXPECT_EQ(coordinator()->stopNamedStart(named("mine", 3)), NamedStop::Withdrawn);
    EXPECT_FALSE(
        QuarvelCoreOperationsCoordinatorTestAccess::pendingOperationForUser(*coordinator(), "carol", "alice")
            .isEmpty());
    log.at(0)->complete();
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 2 && log.at(1)->wasBegun(); }));
    EXPECT_EQ(log.at(1)->begun.value("requestId"), "mine") << "it echoes the token its requesters were told";

    EXPECT_EQ(coordinator()->stopNamedStart(named("mine", 3)), NamedStop::Unknown);
    EXPECT_TRUE(log.at(1)->cancelRequests().isEmpty());
    EXPECT_EQ(coordinator()->stopNamedStart(named("theirs", 3)), NamedStop::Stopped);
    EXPECT_EQ(log.at(1)->cancelRequests().size(), 1);
    log.at(1)->complete();
}

TEST_F(CoordinatorTest, RestoresDoNotWaitAndRunBesideBackups)
{
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 2, 2)),
                                                 0);
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 2, 4)),
                                                 0);
    // Refused at once, without a wait.
    EXPECT_TRUE(interactiveTrace().contains("Cannot start operation with details : "));
    EXPECT_EQ(log.count(), 1);

    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("dave", 0, 0)), 0);
    EXPECT_TRUE(coordinator()->doesOperationExistForUser("carol", 0, "alice"));
    EXPECT_TRUE(coordinator()->doesOperationExistForUser("carol", 3, "alice"));
    EXPECT_TRUE(coordinator()->doesOperationExistForUser("dave", 0, "alice"));
    EXPECT_EQ(coordinator()->getAllBackupOperationController().size(), 2);
    const auto all = coordinator()->getAllOperationController();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.last()->OperationDetailedType(), 2) << "backups first, then restores";
    EXPECT_EQ(jobsOf("carol").size(), 2);
}

TEST_F(CoordinatorTest, ARefusedStartIsAnsweredToTheProfilesApplications)
{
    const auto app = std::make_shared<MessageCollector>();
    UserDS::userDsObject()->addEntryForUser("carol", "alice", app, true);
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 2, 2)),
                                                 0);
    EXPECT_TRUE(app->messages().isEmpty());
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 2, 4)),
                                                 0);
    ASSERT_EQ(app->messages().size(), 1);
    const QVariantMap answer = app->messages().first();
    EXPECT_EQ(answer.value("type"), QStringLiteral("operationError"));
    const QVariantMap data = answer.value("data").toMap();
    EXPECT_EQ(data.value("operationType").toInt(), 2);
    EXPECT_EQ(data.value("profileName"), QStringLiteral("alice"));
    EXPECT_TRUE(data.value("reason").toString().contains("already runs"));
}

TEST_F(CoordinatorTest, UnknownStartTypeDoesNothingAtAll)
{
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0, 4)),
                                                 4);
    EXPECT_EQ(log.count(), 0);
    EXPECT_FALSE(interactiveTrace().contains("Start Core Operation"));
    EXPECT_FALSE(QFileInfo::exists(CurrentJobsFile::path()));
}

TEST_F(CoordinatorTest, StopPauseAndResumeReachTheSlotsController)
{
    coordinator()->stopCoreOperationWithDetails(
        CoreOperationRequest::fromDetails(request("carol", 0, 0))); // empty slot: nothing
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 1, 8)),
                                                 0);
    const auto controller = log.at(0);
    QVariantMap stop = request("carol", 0, 0);
    stop["operationData"] = QVariantMap{{"cancelType", 6}};
    coordinator()->stopCoreOperationWithDetails(CoreOperationRequest::fromDetails(stop));
    coordinator()->pauseResumeCoreOperationWithPauseState(
        true, CoreOperationRequest::fromDetails(request("carol", 1, 8)));
    coordinator()->pauseResumeCoreOperationWithPauseState(
        false, CoreOperationRequest::fromDetails(request("carol", 1, 8)));
    coordinator()->pauseResumeCoreOperationWithPauseState(
        true, CoreOperationRequest::fromDetails(request("carol", 2, 2)));
    ASSERT_EQ(controller->cancelRequests().size(), 1);
    EXPECT_EQ(controller->cancelRequests()[0], stop) << "the whole request, with its cancel type";
    EXPECT_EQ(controller->pauseRequests(), (QList<bool>{true, false}));
}

TEST_F(CoordinatorTest, OneAccountOnTwoProfilesHasTwoSlotsThatNeverReachEachOther)
{
    coordinator()->startCoreOperationWithDetails(
        CoreOperationRequest::fromDetails(request("carol", 0, 0, 0, "alice")), 0);
    coordinator()->startCoreOperationWithDetails(
        CoreOperationRequest::fromDetails(request("carol", 0, 0, 0, "bob")), 0);
    ASSERT_EQ(log.count(), 2) << "the second profile does not wait for the first";
    const auto alices = log.at(0);
    const auto bobs = log.at(1);

    // Requests naming the account on the other profile reach only that profile's operation.
    QVariantMap stop = request("carol", 0, 0, 0, "bob");
    stop["operationData"] = QVariantMap{{"cancelType", 6}};
    coordinator()->stopCoreOperationWithDetails(CoreOperationRequest::fromDetails(stop));
    coordinator()->pauseResumeCoreOperationWithPauseState(
        true, CoreOperationRequest::fromDetails(request("carol", 0, 0, 0, "bob")));
    coordinator()->stopCoreOperationWithDetails(
        CoreOperationRequest::fromDetails(request("carol", 0, 0, 0, "mallory")));
    EXPECT_TRUE(alices->cancelRequests().isEmpty());
    EXPECT_TRUE(alices->pauseRequests().isEmpty());
    EXPECT_EQ(bobs->cancelRequests().size(), 1);
    EXPECT_EQ(coordinator()->getBackupOpControllerForUser("carol", "alice"), alices);
    EXPECT_FALSE(coordinator()->doesOperationExistForUser("carol", 0, "mallory"));
    EXPECT_EQ(coordinator()->profilesRunningOperationForUser("carol", 0), (QStringList{"alice", "bob"}));

    // Each completion takes its own slot and job.
    bobs->complete();
    EXPECT_EQ(coordinator()->getBackupOpControllerForUser("carol", "alice"), alices);
    EXPECT_FALSE(coordinator()->doesOperationExistForUser("carol", 0, "bob"));
    const QVariantList jobs = jobsOf("carol");
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].toMap().value("profileName"), "alice");
}

TEST_F(CoordinatorTest, ParkedStartRunsOnTheMainThreadAfterTheStoppedOperationEnded)
{
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 1, 8)),
                                                 0);
    const auto local = log.at(0);
    coordinator()->startOperationOncePreviousCancelledOperationCompletesWithDetails(
        CoreOperationRequest::fromDetails(request("carol", 0, 1)));
    // A later parked start replaces the first.
    coordinator()->startOperationOncePreviousCancelledOperationCompletesWithDetails(
        CoreOperationRequest::fromDetails(request("carol", 0, 0)));
    EXPECT_EQ(
        QuarvelCoreOperationsCoordinatorTestAccess::pendingOperationForUser(*coordinator(), "carol", "alice")
            .value("Backup")
            .toMap()
            .value("operationDetailedType"),
        0);
    EXPECT_TRUE(interactiveTrace().contains(
        "Cannot restart Intercative backup operation as previous backup still not "
        "complemeted So adding into pending operation with data"));

    std::thread([local] { local->complete(); }).join();
    // Taken out only when its start runs on the main thread, so a stop before then can withdraw it.
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 2 && log.at(1)->wasBegun(); }));
    EXPECT_TRUE(
        QuarvelCoreOperationsCoordinatorTestAccess::pendingOperationForUser(*coordinator(), "carol", "alice")
            .isEmpty());
    const auto online = log.at(1);
    EXPECT_TRUE(online->begunOnMain);
    EXPECT_EQ(online->OperationDetailedType(), 0);
    EXPECT_EQ(*local->destroyedOnMain, -1) << "the test still holds it";

    // With the slot free a restart starts at once.
    online->complete();
    coordinator()->startOperationOncePreviousCancelledOperationCompletesWithDetails(
        CoreOperationRequest::fromDetails(request("carol", 0, 0)));
    EXPECT_EQ(log.count(), 3);
    EXPECT_TRUE(
        interactiveTrace().contains("Restarting Intercative backup operation as previous one cancelled"));
}

// Released after its own call has returned and never on the main thread: a real controller's
// destructor waits for its session log's upload, which would hold every link and timer meanwhile.
TEST_F(CoordinatorTest, CompletedControllerIsReleasedOutsideItsOwnCallAndOffTheMainThread)
{
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    std::weak_ptr<FakeController> weak = log.at(0);
    const auto destroyed = log.at(0)->destroyedOnMain;
    log.forget();
    std::thread([weak] {
        // The controller's own call is on the stack: it must outlive it.
        if (auto controller = weak.lock()) {
            controller.reset();
            weak.lock()->complete();
        }
    }).join();
    EXPECT_EQ(*destroyed, -1);
    ASSERT_TRUE(pumpUntil([&] { return *destroyed != -1; }));
    EXPECT_EQ(*destroyed, 0);
}

TEST_F(CoordinatorTest, CompletionFollowUpOfScheduledAndSoftLinkedBackups)
{
    auto scheduler = std::make_shared<RecordingScheduler>();
    coordinator()->setScheduler(scheduler);
    QStringList rebuilds;
    coordinator()->setRepositoryRebuild([&](const QString &profile) { rebuilds.append(profile); });
    const QString softLink =
        bundle.table().value("RootUserFolder").toString().replace("%@", "carol") + "/tempSoftLink.plist";
    QDir().mkpath(QFileInfo(softLink).path());

    // Flag set: the repository database is rebuilt and the marker goes.
    ASSERT_TRUE(PropertyList::write(softLink, QVariantMap{{"isSoftLinkPresent", 1}}));
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0, 1)),
                                                 1);
    log.at(0)->complete();
    EXPECT_EQ(rebuilds, QStringList{"alice"});
    EXPECT_FALSE(QFileInfo::exists(softLink));
    EXPECT_EQ(scheduler->calls, QStringList{"resetFlag"}) << "a scheduled operation resets the scheduler";

    // A network failure: no rebuild, the marker still goes.
    ASSERT_TRUE(PropertyList::write(softLink, QVariantMap{{"isSoftLinkPresent", 1}}));
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    log.at(1)->errorText = "Connection Failed. Unable to connect to the server. Try later";
    log.at(1)->complete();
    EXPECT_EQ(rebuilds.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(softLink));
    EXPECT_TRUE(interactiveTrace().contains("---------Received Network retry for user: carol----------"));
    EXPECT_EQ(scheduler->calls.size(), 1) << "an interactive one does not";

    // Flag 0: the marker stays.
    ASSERT_TRUE(PropertyList::write(softLink, QVariantMap{{"isSoftLinkPresent", 0}}));
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0)),
                                                 0);
    log.at(2)->complete();
    EXPECT_TRUE(QFileInfo::exists(softLink));

    coordinator()->processPreScheduleOperationCompletionWithData({{"shouldRestartSchedule", 1}});
    coordinator()->scheduleOperationCompletedWithData({{"shouldShutDown", false}});
    EXPECT_EQ(scheduler->preCompletion.value("shouldRestartSchedule"), 1);
    EXPECT_EQ(scheduler->completion.value("shouldShutDown"), false);
}

TEST_F(CoordinatorTest, ContinuousProtectionStartsAreParkedOnce)
{
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0, 0)),
                                                 0);
    const QVariantMap cdp = request("carol", 0, 0, 3);
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(cdp), 3);
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 0, 0, 3)),
                                                 3);
    const QString trace = interactiveTrace();
    EXPECT_TRUE(trace.contains("Start Core Operation with type: CDPDedupStartType"));
    EXPECT_TRUE(trace.contains("Added dedup cdp operation in pending operation"));
    EXPECT_TRUE(
        trace.contains("Not adding dedup cdp operation in pending operation as already an operation exist "
                       "with same user operation details"));
    EXPECT_EQ(
        QuarvelCoreOperationsCoordinatorTestAccess::pendingOperationForUser(*coordinator(), "carol", "alice")
            .value("Backup")
            .toMap(),
        cdp);

    log.at(0)->complete();
    ASSERT_TRUE(pumpUntil([&] { return log.count() == 2 && log.at(1)->wasBegun(); }));
    EXPECT_EQ(log.at(1)->data->operationStartType(), 3);
    EXPECT_TRUE(interactiveTrace().contains(
        "--------------------Initate CDP Timer backup for user: carol---------------------------"));
}

TEST_F(CoordinatorTest, JobsOfTheSameAccountLeaveOneByOne)
{
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 1, 8)),
                                                 0);
    coordinator()->startCoreOperationWithDetails(CoreOperationRequest::fromDetails(request("carol", 2, 2)),
                                                 0);
    // The local backup turned out to target a Wi-Fi storage device.
    log.at(0)->data->setOperationDetailedType(9);
    log.at(0)->complete();
    const QVariantList jobs = jobsOf("carol");
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].toMap().value("operationDetailedType"), 2LL);
}

TEST(CurrentJobsFileTest, OneShapeUnderEachKeyWithTypeChecks)
{
    TestBundle bundle(MainBundle::Application::Engine);
    QDir().mkpath(QFileInfo(CurrentJobsFile::path()).path());
    // A value of another shape under an account, and stray entries in its array.
    ASSERT_TRUE(PropertyList::write(
        CurrentJobsFile::path(),
        QVariantMap{{"carol", QVariantMap{{"IntBackup", "alice"}}},
                    {"dave", QVariantList{"junk", QVariantMap{{"operationDetailedType", 1}}}}}));
    EXPECT_TRUE(CurrentJobsFile::jobsForUser("carol").isEmpty());
    EXPECT_EQ(CurrentJobsFile::jobsForUser("dave").size(), 1);

    ASSERT_TRUE(CurrentJobsFile::addJob("carol", request("carol", 0, 0)));
    ASSERT_TRUE(CurrentJobsFile::writeLegacyJob("carol", "IntLocalBackup", "alice"));
    const QVariantMap content = CurrentJobsFileTestAccess::readAll();
    EXPECT_EQ(content.value("carol").metaType().id(), QMetaType::QVariantList);
    EXPECT_EQ(CurrentJobsFile::jobsForUser("carol").size(), 1);
    EXPECT_EQ(CurrentJobsFile::legacyJobsForUser("carol"), (QVariantMap{{"IntLocalBackup", "alice"}}));

    ASSERT_TRUE(CurrentJobsFile::removeJob("carol", 0, "alice"));
    ASSERT_TRUE(CurrentJobsFile::removeLegacyJob("carol", "IntLocalBackup"));
    EXPECT_FALSE(CurrentJobsFileTestAccess::readAll().contains("carol"));
    EXPECT_FALSE(CurrentJobsFileTestAccess::readAll().contains(CurrentJobsFile::kLegacyJobsKey));

    // Writers on many threads lose nothing.
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([i] {
            for (int j = 0; j < 10; ++j)
                CurrentJobsFile::addJob(QStringLiteral("user%1").arg(i), request("x", 0, j));
        });
    for (auto &writer : writers)
        writer.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(CurrentJobsFile::jobsForUser(QStringLiteral("user%1").arg(i)).size(), 10);
}

TEST_F(CoordinatorTest, StartsAndCompletionsFromManyThreadsKeepSlotsAndJobsConsistent)
{
    QuarvelCoreOperationsCoordinatorTestAccess::setWaitStep(*coordinator(), std::chrono::milliseconds(2));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const QString user = QStringLiteral("user%1").arg(t % 2);
            for (int i = 0; i < 25; ++i) {
                coordinator()->startInteractiveOperationWithOperationDetails(
                    CoreOperationRequest::fromDetails(request(user, 2 + (i % 2), 2)));
                const auto controller = std::static_pointer_cast<FakeController>(
                    coordinator()->getOperationControllerForUser(user, 2, "alice"));
                if (controller && controller->wasBegun() && !controller->handedBack.exchange(true))
                    controller->complete();
                coordinator()->getAllOperationController();
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    for (const auto &controller : log.all()) {
        if (controller->wasBegun() && !controller->handedBack.exchange(true))
            controller->complete();
    }
    int begun = 0;
    for (const auto &controller : log.all())
        begun += controller->wasBegun() ? 1 : 0;
    EXPECT_GT(begun, 1);
    EXPECT_FALSE(coordinator()->doesOperationExistForUser("user0", 2, "alice"));
    EXPECT_FALSE(coordinator()->doesOperationExistForUser("user1", 2, "alice"));
    EXPECT_TRUE(CurrentJobsFileTestAccess::readAll().isEmpty())
        << "every begun job was handed back and removed";
}
