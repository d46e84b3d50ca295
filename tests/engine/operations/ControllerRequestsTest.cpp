// What the core operation controller does on requests while an operation runs: pause, resume,
// bandwidth changes, cancel, resend, and the pace of its file-progress messages.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/LookupCounts.h"
#include "common/platform/PropertyList.h"
#include "engine/operations/QuarvelCoreOperationManager.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "engine/operations/QuarvelInteractiveRestoreOperationController.h"
#include "engine/operations/QuarvelIntercativeBackupOperationController.h"
#include "engine/operations/QuarvelOperationManagerFactory.h"
#include "engine/runner/QuarvelCoreOperationProgressModel.h"
#include "engine/runner/QuarvelEngineReports.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
// A manager that sets its run up and then waits, so a test can send the requests.
class IdleManager : public QuarvelCoreOperationManager {
public:
    void startOperationExecutionWithDetails(const CoreOperationRequest &details) override
    {
        setOperationDataWithDetails(details);
        controllerDelegate()->operationDidStart();
        started = true;
    }
    std::atomic<bool> started{false};
};

class Probe : public QuarvelIntercativeBackupOperationController {
public:
    using QuarvelCoreOperationMainController::updateQuotaDetails;
};

QString textOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QVariantMap doneFile(const QString &name)
{
    return {{QStringLiteral("filename"), name},
            {QStringLiteral("fileTransferedStatus"), QStringLiteral("Done")},
            {QStringLiteral("tansferMode"), QStringLiteral("[Full Backup]")},
            {QStringLiteral("filesize"), QStringLiteral("1 KB")},
            {QStringLiteral("RemotePercentage"), QStringLiteral("10")}};
}

struct ControllerRequests : testing::Test {
    OperationWorld w;
    std::shared_ptr<IdleManager> manager;
    std::shared_ptr<Probe> controller = std::make_shared<Probe>();

    void SetUp() override
    {
        w.writeSignIn();
        ASSERT_TRUE(PropertyList::write(w.profilePath(QStringLiteral("NetworkBackupsetPath")),
                                        QStringList{w.root() + QStringLiteral("/data")}));
        w.writeEnginePreferences({{QStringLiteral("BandwidthThrottleKey"), 50}});
        QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::EnumerateBackup,
                                                   [this] {
                                                       manager = std::make_shared<IdleManager>();
                                                       return manager;
                                                   });
    }

    // The idle operation never ends by itself: its slot is freed so the next test in this process
    // can begin one for the same profile.
    void TearDown() override
    {
        QuarvelCoreOperationsCoordinator::sharedCoordinator()->removeOperationControllerForUser(
            w.user, QuarvelCoreOperationsCoordinator::kBackupSlot, w.profile);
        QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::EnumerateBackup,
                                                   nullptr);
    }

    void begin(int startType)
    {
        // Detailed type 1: a network-drive backup, run by the enumeration manager.
        w.coordinator->begin(controller, w.details(0, 1, startType));
        ASSERT_TRUE(spinUntil([&] { return manager && manager->started; }));
    }

    QString throttle() const { return textOf(manager->bandwidthThrottleEngineFilePath()); }
    QString pauseFile() const
    {
        return w.accountPath(QStringLiteral("RootUserFolder")) + QStringLiteral("/pause.txt");
    }
};
} // namespace

TEST_F(ControllerRequests, PauseWritesTheThrottleFileAndResumeRestoresIt)
{
    LoopbackClient client(w.user, w.profile);
    begin(0);
    EXPECT_EQ(throttle(), QStringLiteral("50"));

    controller->pauseResumeOperationWithPauseState(true, {});
    EXPECT_EQ(throttle(), QStringLiteral("-1"));
    EXPECT_EQ(controller->opModelData()->operationCurrentState(), QuarvelOperationDataModel::Paused);
    // A bandwidth change while paused keeps the operation paused.
    w.writeEnginePreferences({{QStringLiteral("BandwidthThrottleKey"), 70}});
    controller->bandwidthThrottleChanged();
    EXPECT_EQ(throttle(), QStringLiteral("-1"));

    controller->pauseResumeOperationWithPauseState(false, {});
    EXPECT_EQ(throttle(), QStringLiteral("70"));
    EXPECT_EQ(controller->opModelData()->operationCurrentState(), QuarvelOperationDataModel::Running);
    ASSERT_TRUE(client.waitForProgressType(5));
    EXPECT_EQ(client.progressTypes(), QList<int>({0, 4, 5}));
    // Only scheduled operations keep their pause state in the account's pause file.
    EXPECT_FALSE(QFileInfo::exists(pauseFile()));
    EXPECT_EQ(QFileInfo(manager->bandwidthThrottleEngineFilePath()).permissions() &
                  (QFile::WriteOther | QFile::WriteGroup),
              0);
}

TEST_F(ControllerRequests, AScheduledOperationKeepsItsPauseStateAndAlsoTellsTheMonitors)
{
    LoopbackClient application(w.user, w.profile);
    LoopbackClient monitor(w.user, w.profile, false);
    begin(1);
    controller->pauseResumeOperationWithPauseState(true, {});
    EXPECT_EQ(textOf(pauseFile()), QStringLiteral("1"));
    controller->pauseResumeOperationWithPauseState(false, {});
    EXPECT_EQ(textOf(pauseFile()), QStringLiteral("0"));
    ASSERT_TRUE(monitor.waitForProgressType(5));
    ASSERT_TRUE(application.waitForProgressType(5));
    EXPECT_EQ(monitor.progressTypes(), QList<int>({0, 4, 5}));
    EXPECT_EQ(application.progressTypes(), QList<int>({0, 4, 5}));
}

TEST_F(ControllerRequests, FileProgressGoesOutAtMostEveryQuarterSecond)
{
    LoopbackClient client(w.user, w.profile);
    begin(0);
    controller->operationDidStart();
    controller->operationDidReceiveSuccessFileData(doneFile(QStringLiteral("/a")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    controller->operationDidReceiveSuccessFileData(doneFile(QStringLiteral("/b")));
    controller->operationDidReceiveSuccessFileData(doneFile(QStringLiteral("/c")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    controller->opModelData()->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    controller->operationDidReceiveSuccessFileData(doneFile(QStringLiteral("/d")));
    ASSERT_TRUE(spinUntil([&] { return client.progressTypes().count(1) == 2; }));
    ASSERT_TRUE(client.roundTrip());

    QStringList sent;
    for (const QVariantMap &message : client.messages()) {
        if (message.value(QStringLiteral("progressType")).toInt() != 1)
            continue;
        const QVariantMap data = message.value(QStringLiteral("operationData")).toMap();
        sent << data.value(QStringLiteral("progressData"))
                    .toMap()
                    .value(QStringLiteral("filename"))
                    .toString();
        EXPECT_EQ(data.contains(QStringLiteral("enumCompleted")), sent.last() == QLatin1String("/d"));
    }
    EXPECT_EQ(sent, QStringList({QStringLiteral("/b"), QStringLiteral("/d")}));
}

TEST_F(ControllerRequests, FilesTheEnginesFinishReachTheSessionLogAndTheirFiguresTheApplication)
{
    LoopbackClient client(w.user, w.profile);
    begin(0);
    // As the output parser reports them: finished files of 2,048 bytes, one after the other.
    int reported = 0;
    const auto reportFile = [&] {
        auto model = std::make_shared<QuarvelCoreOperationProgressModel>();
        model->setFilename(QStringLiteral("/data/f%1").arg(++reported));
        model->setTansferMode(QStringLiteral("[Full Backup]"));
        model->setFileTransferedStatus(QStringLiteral("Done"));
        model->setFilesize(2048);
        model->setFileSizeString(ZPUtility::formatedFileSizeAsString(2048));
        model->setPercentageStr(QStringLiteral("100"));
        model->setTransferSpeed(QStringLiteral("3kB/s"));
        QuarvelEngineDetails details;
        details.syncFile = false;
        manager->engineDidRecieveProgressForFileData({model, false}, details);
    };
    // A file-progress message goes out once a quarter second has passed since the start.
    ASSERT_TRUE(spinUntil([&] {
        reportFile();
        return client.progressTypes().contains(1);
    }));

    QVariantMap sent;
    for (const QVariantMap &message : client.messages())
        if (message.value(QStringLiteral("progressType")).toInt() == 1)
            sent = message.value(QStringLiteral("operationData"))
                       .toMap()
                       .value(QStringLiteral("progressData"))
                       .toMap();
    const QString name = sent.value(QStringLiteral("filename")).toString();
    ASSERT_TRUE(name.startsWith(QLatin1String("/data/f"))) << qPrintable(name);
    const QString number = name.mid(7);
    EXPECT_EQ(sent.value(QStringLiteral("filesize")), ZPUtility::formatedFileSizeAsString(2048));
    EXPECT_EQ(sent.value(QStringLiteral("fileSizeInBytes")).toDouble(), 2048);
    EXPECT_EQ(sent.value(QStringLiteral("tansferMode")), QStringLiteral("[Full Backup]"));
    EXPECT_EQ(sent.value(QStringLiteral("fileTransferedStatus")), QStringLiteral("Done"));
    EXPECT_EQ(sent.value(QStringLiteral("currentFilePercent")), QStringLiteral("100"));
    EXPECT_EQ(sent.value(QStringLiteral("speed")), QStringLiteral("3kB/s"));
    // The n-th finished file: n done; nothing was counted as considered, so none remain.
    EXPECT_EQ(sent.value(QStringLiteral("dedupCompletedFiles")), number);
    EXPECT_EQ(sent.value(QStringLiteral("dedupRemainingFiles")), QStringLiteral("0"));
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(clock.match(sent.value(QStringLiteral("elapsedtime")).toString()).hasMatch())
        << qPrintable(sent.value(QStringLiteral("elapsedtime")).toString());
    EXPECT_TRUE(clock.match(sent.value(QStringLiteral("estimatedTime")).toString()).hasMatch())
        << qPrintable(sent.value(QStringLiteral("estimatedTime")).toString());

    // Every finished file has its line in the session log, in order.
    const QString folder =
        w.accountPath(QStringLiteral("RootUserFolder")) + QStringLiteral("/SessionUpload/Int");
    const QStringList logs = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << qPrintable(folder);
    const QStringList lines = textOf(folder + QLatin1Char('/') + logs.first()).split(QStringLiteral("\r\n"));
    const QRegularExpression line(
        QStringLiteral("^ \\[Full Backup\\] \\[[^\\]]+\\] File: /data/f(\\d+) File size: ") +
        QRegularExpression::escape(ZPUtility::formatedFileSizeAsString(2048)) + QStringLiteral("$"));
    int seen = 0;
    for (const QString &text : lines) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch()) {
            EXPECT_EQ(match.captured(1).toInt(), ++seen) << qPrintable(text);
        }
    }
    EXPECT_EQ(seen, reported);
}

TEST_F(ControllerRequests, AResendWithoutACurrentFileCarriesTheStartTypeAndTheFlags)
{
    LoopbackClient client(w.user, w.profile);
    begin(0);
    controller->pauseResumeOperationWithPauseState(true, {});
    controller->opModelData()->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
    controller->resendLastProgress();
    ASSERT_TRUE(spinUntil([&] { return client.messages().size() == 3; }));
    const QVariantMap resent = client.messages().last();
    EXPECT_EQ(resent.value(QStringLiteral("progressType")).toInt(), 0);
    EXPECT_EQ(resent.value(QStringLiteral("operationData")).toMap(),
              QVariantMap({{QStringLiteral("enumCompleted"), true}, {QStringLiteral("pauseState"), true}}));
}

TEST_F(ControllerRequests, CancelTakesItsReasonOnlyWhileTheOperationRunsOrIsPaused)
{
    begin(0);
    controller->pauseResumeOperationWithPauseState(true, {});
    CoreOperationRequest stop;
    stop.dataToFill().cancelType = 5;
    controller->cancelOperationWithDetails(stop);
    EXPECT_EQ(controller->opModelData()->operationCurrentState(), QuarvelOperationDataModel::Cancelled);
    EXPECT_EQ(controller->opModelData()->operationCancellationType(), 5);
    EXPECT_EQ(textOf(manager->cancelFilePath()), QStringLiteral("3"));
    stop.dataToFill().cancelType = 1;
    controller->cancelOperationWithDetails(stop);
    EXPECT_EQ(controller->opModelData()->operationCancellationType(), 5);
}

TEST_F(ControllerRequests, ContinuousProtectionRunsSendNothing)
{
    LoopbackClient client(w.user, w.profile);
    begin(2);
    controller->operationDidStart();
    // Past the quarter second after the start: the file's progress is due, the pause is news.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    controller->operationDidReceiveSuccessFileData(doneFile(QStringLiteral("/a")));
    controller->pauseResumeOperationWithPauseState(true, {});
    ASSERT_TRUE(client.roundTrip());
    EXPECT_TRUE(client.messages().isEmpty());
}

TEST_F(ControllerRequests, AnUnmountedVolumeOfTheSetIsNoted)
{
    begin(0);
    controller->volumeUnmountNotificationForVolumeName(QStringLiteral("/elsewhere"));
    EXPECT_FALSE(controller->opModelData()->operationExtraData().contains(
        QStringLiteral("EDEjectedDriveDuringEnumeration")));
    controller->volumeUnmountNotificationForVolumeName(w.root());
    EXPECT_EQ(controller->opModelData()->operationExtraData().value(
                  QStringLiteral("EDEjectedDriveDuringEnumeration")),
              1);
}

TEST_F(ControllerRequests, QuotaBookkeeping)
{
    const QString path = w.accountPath(QStringLiteral("UserDetailsPath"));
    controller->userObject()->setUserName(w.user);
    const auto stored = [&](const char *key) {
        return decryptedString(PropertyList::readDictionary(path).value(QLatin1String(key)).toString())
            .toDouble();
    };
    // No record yet: a new one with nothing as total.
    controller->updateQuotaDetails(2 * 1048576.0);
    EXPECT_DOUBLE_EQ(stored("USEDQUOTASIZE"), 2);
    EXPECT_DOUBLE_EQ(stored("TOTALQUOTASIZE"), 0);

    // A record without a total gets 5120; a negative used quota counts as nothing.
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{QStringLiteral("USEDQUOTASIZE"), -4.0}}));
    controller->updateQuotaDetails(1048576.0);
    EXPECT_DOUBLE_EQ(stored("USEDQUOTASIZE"), 1);
    EXPECT_DOUBLE_EQ(stored("TOTALQUOTASIZE"), 5120);
    EXPECT_TRUE(PropertyList::readDictionary(path).value(QStringLiteral("USEDQUOTASIZE")).toString().size() >
                0);
}

// The lookups of one backup's start, from the coordinator's begin to its manager's start: the
// request's profile context is made once and handed to the sign-in details, the account key's
// mark, the settings, the computer's name, the logs' sets and files, and the manager's set-up,
// throttle and run files. Only the context's own home and account are left, and the coordinator's
// hand-over of the profile's copy of its running jobs (its home and account, 3 paths and 4 reads),
// which comes before the context is made. Before it was passed down a start took 29 homes,
// 12 accounts, 74 paths and 92 reads.
TEST_F(ControllerRequests, ABackupStartLooksItsProfileUpNoMoreThanItDid)
{
    const long homes = LookupCounts::homes, accounts = LookupCounts::machineAccounts;
    const long paths = LookupCounts::standardizedPaths, reads = LookupCounts::configurationReads;
    begin(0);
    EXPECT_LE(LookupCounts::homes - homes, 2);
    EXPECT_LE(LookupCounts::machineAccounts - accounts, 2);
    EXPECT_LE(LookupCounts::standardizedPaths - paths, 48);
    EXPECT_LE(LookupCounts::configurationReads - reads, 50);
}

// The same for a restore's start, from the coordinator's begin to its manager's start: the check of
// the restore location takes the context's account too, and the running jobs' copy its own (as
// above). Before, a restore start took 7 homes, 9 accounts, 51 paths and 60 reads.
TEST_F(ControllerRequests, ARestoreStartLooksItsProfileUpOnce)
{
    QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::Restore, [this] {
        manager = std::make_shared<IdleManager>();
        return manager;
    });
    const std::shared_ptr<void> reset(nullptr, [this](void *) {
        QuarvelCoreOperationsCoordinator::sharedCoordinator()->removeOperationControllerForUser(
            w.user, QuarvelCoreOperationsCoordinator::kRestoreSlot, w.profile);
        QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::Restore, nullptr);
    });
    auto restore = std::make_shared<QuarvelInteractiveRestoreOperationController>();
    const long homes = LookupCounts::homes, accounts = LookupCounts::machineAccounts;
    const long paths = LookupCounts::standardizedPaths, reads = LookupCounts::configurationReads;
    w.coordinator->begin(
        restore, w.details(2, 2, 0, {{QStringLiteral("restoreLocation"), w.root() + QStringLiteral("/in")}}));
    ASSERT_TRUE(spinUntil([&] { return manager && manager->started; }));
    EXPECT_LE(LookupCounts::homes - homes, 2);
    EXPECT_LE(LookupCounts::machineAccounts - accounts, 2);
    EXPECT_LE(LookupCounts::standardizedPaths - paths, 48);
    EXPECT_LE(LookupCounts::configurationReads - reads, 46);
}
