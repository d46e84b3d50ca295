// The older path's transfer manager against the stand-in engine and service: a folder backed up
// through two engines sharing the batches comes back byte for byte, and a cancel mid-run ends
// with the cancel call-back and without the key session file.
#include "tests/standins/StandinHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/legacy/LegacyBatchLists.h"
#include "engine/legacy/LegacyDbPaths.h"
#include "engine/legacy/VornOperationManager.h"
#include "engine/operations/ProgressChannel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

QString currentUserName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

struct Recorder : VornBackupRestoreHandlerProtocol {
    QStringList events;
    int records = 0;
    int enginesStarted = 0;
    std::function<void()> onRecord;
    void operationDidStart() override { events << QStringLiteral("start"); }
    void operationDidReceiveData(const QVariantMap &) override
    {
        ++records;
        if (onRecord)
            onRecord();
    }
    void operationDidFinishSuccessfully() override { events << QStringLiteral("success"); }
    void operationDidFailWithError(const QString &message) override { events << QStringLiteral("fail:") + message; }
    void operationDidCancel() override { events << QStringLiteral("cancel"); }
    void operationDidFailWithOverQuota() override { events << QStringLiteral("quota"); }
    void setEnginesStopped(bool started) override { enginesStarted += started ? 1 : 0; }
    void bandwidthThrottleValueDidChange(const QString &value, const QString &) override
    {
        throttles << value;
    }
    void operationStartedRetrying(int) override { ++retries; }
    void operationDidReceiveErrors(const QList<LegacyErrorClassifier::FileError> &errors) override
    {
        fileErrors << errors;
    }
    void sessionLogLine(const QString &line) override { sessionLines << line; }
    QStringList throttles;
    int retries = 0;
    QList<LegacyErrorClassifier::FileError> fileErrors;
    QStringList sessionLines;
    bool ended() const { return events.size() > 1; }
};

struct VornOperationManagerTest : ::testing::Test {
    void SetUp() override
    {
        StandinHarness::ensureApplication();
        ASSERT_TRUE(h.startService());
        h.createAccount(QStringLiteral("alice"), QStringLiteral("correct horse"));
        password = h.secretFile(QStringLiteral("pw"), QStringLiteral("correct horse"));
    }

    VornOperationManager::Settings settings(bool restore)
    {
        VornOperationManager::Settings s;
        s.restore = restore;
        s.profile = currentUserName();
        s.account = QStringLiteral("alice");
        s.supportFolder = h.path(restore ? QStringLiteral("support-r") : QStringLiteral("support-b"));
        QDir().mkpath(s.supportFolder);
        s.executable = StandinHarness::binary(QStringLiteral("qvornutil"));
        s.server = QStringLiteral("127.0.0.1");
        s.portArgument = QStringLiteral("--port=%1").arg(h.port());
        s.passwordFile = password;
        s.destinationPath = QStringLiteral("/MyMac");
        s.timings.readInterval = std::chrono::milliseconds(50);
        s.timings.settlePause = std::chrono::milliseconds(10);
        s.timings.completionPause = std::chrono::milliseconds(10);
        s.finishDelay = std::chrono::milliseconds(0);
        s.trace = [this](const QString &line) { traces << line; };
        return s;
    }

    bool spinUntil(const std::function<bool()> &done, int ms = 120000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
        return done();
    }

    TestBundle bundle;
    StandinHarness h;
    QString password;
    QStringList traces;
};

} // namespace

TEST_F(VornOperationManagerTest, BacksUpAFolderThroughTwoEnginesAndRestoresItByteForByte)
{
    // One batch more than fits in one list: the second engine takes the rest.
    const QString parent = h.path(QStringLiteral("home"));
    const QString source = parent + QStringLiteral("/src");
    const int count = LegacyBatchLists::batchSize() + 5;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/d%2/f%3.txt").arg(source).arg(i % 7).arg(i);
        TestFiles::write(path, QByteArray::number(i * 7919) + QByteArray(i % 300, 'x'));
        paths << path;
    }
    TestFiles::write(source + QStringLiteral("/big.bin"), QByteArray(200000, '\x5a'));
    paths << source + QStringLiteral("/big.bin");

    Recorder backupEvents;
    {
        VornOperationManager backup(settings(false), &backupEvents);
        ASSERT_TRUE(backup.start(paths));
        ASSERT_TRUE(spinUntil([&] { return backupEvents.ended(); }));
        EXPECT_EQ(backupEvents.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
        EXPECT_EQ(backupEvents.enginesStarted, 2);
        // Each engine's start names the list it was given, in the slot's own wording.
        const QRegularExpression one(QStringLiteral("^Start Engine 1 ----FireBackupProcessForEngine ForFileCount : \\S+_\\d+ $"));
        const QRegularExpression two(QStringLiteral("^Start Engine 2 ----FireBackupProcessForEngine  ForFileCount : \\S+_\\d+ $"));
        EXPECT_EQ(traces.filter(one).size(), 1) << traces.join('\n').toStdString();
        EXPECT_EQ(traces.filter(two).size(), 1);
        EXPECT_TRUE(traces.contains(QStringLiteral("Successfully operationDidFinishSuccessfully 2")));
        EXPECT_FALSE(traces.filter(QStringLiteral("ProcessFinished Engine 2 Flags")).isEmpty())
            << "each engine's end is traced with its flags";
        EXPECT_EQ(backup.progress().counters().successCount, paths.size());
        EXPECT_GT(backupEvents.records, 0);
        EXPECT_FALSE(QFileInfo::exists(backup.controlFiles().operationFolder()));
        EXPECT_FALSE(backup.isRunning());
    }

    // The restore lists the files relative to their account folder.
    QStringList relative;
    for (const QString &path : paths)
        relative << path.mid(parent.size() + 1);
    const QString target = h.path(QStringLiteral("restored"));
    QDir().mkpath(target);
    VornOperationManager::Settings s = settings(true);
    s.restoreDestination = target;
    s.restoreFolder = QStringLiteral("/MyMac") + parent + QLatin1Char('/');
    Recorder restoreEvents;
    VornOperationManager restore(s, &restoreEvents);
    ASSERT_TRUE(restore.start(relative));
    ASSERT_TRUE(spinUntil([&] { return restoreEvents.ended(); }));
    EXPECT_EQ(restoreEvents.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
    EXPECT_TRUE(traces.contains(QStringLiteral("Successfully operationDidFinishSuccessfully 1")))
        << "a restore's success has its own number";
    int same = 0;
    for (const QString &path : paths)
        same += TestFiles::read(target + QLatin1Char('/') + path.mid(parent.size() + 1)) == TestFiles::read(path) ? 1 : 0;
    EXPECT_EQ(same, paths.size());
}

// An engine that takes a later batch names its output and error files by that batch's number, so
// that an engine on batch 12 and one on batch 2 never share them; each hand-over is traced with it.
TEST_F(VornOperationManagerTest, AnEngineTakingALaterBatchNamesItsFilesByThatBatch)
{
    const QString parent = h.path(QStringLiteral("home"));
    const int groups = 13;
    QStringList paths;
    for (int i = 0; i < groups; ++i) {
        const QString path = QStringLiteral("%1/d%2/f%2.txt").arg(parent).arg(i);
        TestFiles::write(path, QByteArray(1000 + i, char('a' + i)));
        paths << path;
    }
    Recorder backupEvents;
    {
        VornOperationManager backup(settings(false), &backupEvents);
        ASSERT_TRUE(backup.start(paths));
        ASSERT_TRUE(spinUntil([&] { return backupEvents.ended(); }));
        ASSERT_EQ(backupEvents.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
    }
    traces.clear();

    // One restore group, and so one batch, per folder.
    QList<VornOperationManager::RestoreGroup> restoreGroups;
    for (int i = 0; i < groups; ++i)
        restoreGroups << VornOperationManager::RestoreGroup{
            QStringLiteral("/MyMac%1/d%2/").arg(parent).arg(i), {QStringLiteral("f%1.txt").arg(i)}};
    const QString target = h.path(QStringLiteral("restored"));
    QDir().mkpath(target);
    VornOperationManager::Settings s = settings(true);
    s.restoreDestination = target;
    Recorder restoreEvents;
    VornOperationManager restore(s, &restoreEvents);
    ASSERT_TRUE(restore.startRestore(restoreGroups));
    ASSERT_TRUE(spinUntil([&] { return restoreEvents.ended(); }));
    ASSERT_EQ(restoreEvents.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();

    // Batches 0 and 1 start the engines; every later one is handed over and named by its number.
    const QRegularExpression handOver(
        QStringLiteral("^ProcessLoadsharing Engine ([12]) ForFileCount : (\\d+) $"));
    QSet<int> handed;
    for (qsizetype i = 0; i < traces.size(); ++i) {
        const QRegularExpressionMatch m = handOver.match(traces[i]);
        if (!m.hasMatch())
            continue;
        const int number = m.captured(2).toInt();
        handed.insert(number);
        // The engine's command line follows its hand-over.
        const QStringList after = traces.mid(i + 1).filter(QStringLiteral("Engine %1: ").arg(m.captured(1)));
        ASSERT_FALSE(after.isEmpty());
        EXPECT_TRUE(after.first().contains(QStringLiteral("/OutData_%1.txt ").arg(number)) &&
                    after.first().contains(QStringLiteral("/ErrorData_%1.txt ").arg(number)))
            << after.first().toStdString();
    }
    QSet<int> later;
    for (int number = 2; number < groups; ++number)
        later.insert(number);
    EXPECT_EQ(handed, later) << traces.join('\n').toStdString();
    for (int i = 0; i < groups; ++i)
        EXPECT_EQ(TestFiles::read(QStringLiteral("%1/f%2.txt").arg(target).arg(i)), TestFiles::read(paths[i]))
            << i;
}

// A cancel while the engine moves a large file: the engine is stopped, the job ends once with the
// cancel call-back and the private key's session file is gone.
TEST_F(VornOperationManagerTest, ACancelMidRunEndsWithTheCancelAndRemovesTheKeySessionFile)
{
    const QString keys = h.path(QStringLiteral("keys"));
    TestFiles::write(keys + QStringLiteral("/alice/ZPKey.txt"), encryptedString(QStringLiteral("unused")).toUtf8());
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        const QString path = h.path(QStringLiteral("src/f%1.bin").arg(i));
        TestFiles::write(path, QByteArray(400000, char('a' + i % 26)));
        paths << path;
    }
    VornOperationManager::Settings s = settings(false);
    s.defaultKey = false;
    s.keyFolder = keys;
    Recorder events;
    VornOperationManager manager(s, &events);
    events.onRecord = [&manager] { manager.cancel(); };
    ASSERT_TRUE(manager.start(paths));
    const QString keyFile = manager.keySessionFilePath();
    ASSERT_FALSE(keyFile.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(keyFile));
    EXPECT_EQ(QFileInfo(keyFile).permissions() & 0x0077, 0) << "owner only";
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
    EXPECT_EQ(events.events, (QStringList{"start", "cancel"})) << traces.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(keyFile));
    // A second cancel after the end changes nothing.
    manager.cancel();
    EXPECT_EQ(events.events.size(), 2);
}

// A job that cannot start fails at once, through the delegate, and leaves no key behind.
TEST_F(VornOperationManagerTest, AJobThatCannotStartFailsAtOnce)
{
    VornOperationManager::Settings s = settings(false);
    s.defaultKey = false;
    s.keyFolder = h.path(QStringLiteral("nokeys"));
    Recorder events;
    VornOperationManager manager(s, &events);
    EXPECT_FALSE(manager.start({h.path(QStringLiteral("x"))}));
    ASSERT_EQ(events.events.size(), 1);
    EXPECT_TRUE(events.events.first().startsWith("fail:"));

    Recorder empty;
    VornOperationManager nothing(settings(false), &empty);
    EXPECT_FALSE(nothing.start({}));
    EXPECT_EQ(empty.events.size(), 1);
}

// An engine refused by the service moves nothing: the job fails, it never reports a success.
TEST_F(VornOperationManagerTest, ARefusedEngineRunFailsTheJob)
{
    const QString path = h.path(QStringLiteral("src/a.txt"));
    TestFiles::write(path, "alpha");
    VornOperationManager::Settings s = settings(false);
    s.passwordFile = h.secretFile(QStringLiteral("bad"), QStringLiteral("wrong"));
    // Any retry's pause would pass at once and be counted here.
    int pauses = 0;
    s.later = [&pauses](std::chrono::milliseconds, std::function<void()> then) {
        ++pauses;
        QTimer::singleShot(0, std::move(then));
    };
    Recorder events;
    VornOperationManager manager(s, &events);
    ASSERT_TRUE(manager.start({path}));
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
    ASSERT_EQ(events.events.size(), 2);
    // The server's refusal of the password is critical: the job fails once with its description
    // and no engine is run again for it.
    EXPECT_EQ(events.events.last(), "fail:Error: Password Mismatch") << traces.join('\n').toStdString();
    EXPECT_EQ(events.retries, 0);
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(manager.classifier().state().errorCode, LegacyErrorClassifier::kPasswordMismatch);
}

// An engine whose first run ends in an error the classifier cannot explain is run again; once the
// retried run's lines come in, its retry flag is gone, so a clean end of that run ends the job as
// a success after that one retry.
TEST_F(VornOperationManagerTest, ARetriedRunThatEndsCleanEndsTheJobAfterOneRetry)
{
    const QString a = h.path(QStringLiteral("src/a.txt"));
    const QString b = h.path(QStringLiteral("src/b.txt"));
    TestFiles::write(a, "alpha");
    TestFiles::write(b, "beta");
    h.addFault({{"op", "upload"},
                {"action", "engine-error"},
                {"text", "qvorn: connection unexpectedly closed (0 bytes received so far) [sender]"},
                {"exit", 12}});
    VornOperationManager::Settings s = settings(false);
    QList<std::chrono::milliseconds> pauses;
    s.later = [&pauses](std::chrono::milliseconds pause, std::function<void()> then) {
        pauses << pause;
        QTimer::singleShot(0, std::move(then));
    };
    Recorder events;
    VornOperationManager manager(s, &events);
    ASSERT_TRUE(manager.start({a, b}));
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
    EXPECT_EQ(events.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
    EXPECT_EQ(events.retries, 1);
    EXPECT_EQ(pauses, (QList<std::chrono::milliseconds>{std::chrono::seconds(60)}));
    EXPECT_EQ(traces.filter(QStringLiteral("Retrying Engine 1 RetryCount = ")).size(), 1);
    EXPECT_EQ(manager.progress().counters().successCount, 2);
}

// A file the server refuses: the job controller hears of it with the engine's reason, and the
// failed file is among the job's own counts, so the job cannot report it as backed up.
TEST_F(VornOperationManagerTest, AFileTheServerRefusesIsReportedWithItsReasonAndCounted)
{
    const QString a = h.path(QStringLiteral("src/a.txt"));
    const QString b = h.path(QStringLiteral("src/b.txt"));
    TestFiles::write(a, "alpha");
    TestFiles::write(b, "beta");
    h.addFault({{"op", "upload"},
                {"action", "file"},
                {"text", "Permission denied"},
                {"path", "b.txt"},
                {"count", 0}});
    Recorder events;
    VornOperationManager manager(settings(false), &events);
    ASSERT_TRUE(manager.start({a, b}));
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
    EXPECT_TRUE(events.events.last().startsWith("fail:")) << events.events.join(' ').toStdString();
    ASSERT_EQ(events.fileErrors.size(), 1) << traces.join('\n').toStdString();
    EXPECT_TRUE(events.fileErrors[0].path.endsWith("b.txt")) << events.fileErrors[0].path.toStdString();
    EXPECT_EQ(events.fileErrors[0].reason, "Reason: Permission denied");
    const QRegularExpression message(
        QStringLiteral("^Error Info: \\[\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\] /.*b\\.txt Reason: "
                       "Permission denied$"));
    EXPECT_TRUE(message.match(events.fileErrors[0].message).hasMatch())
        << events.fileErrors[0].message.toStdString();
    const LegacyTransferProgress::Counters counters = manager.progress().counters();
    EXPECT_EQ(counters.failureCount, 1);
    EXPECT_EQ(counters.successCount, 1);
}

// The server turns a file away over the account's quota: the job ends over quota, not as a
// failure of its files.
TEST_F(VornOperationManagerTest, AFileOverTheQuotaEndsTheJobOverQuota)
{
    const QString a = h.path(QStringLiteral("src/a.txt"));
    const QString b = h.path(QStringLiteral("src/b.txt"));
    TestFiles::write(a, "alpha");
    TestFiles::write(b, "beta");
    h.addFault({{"op", "upload"},
                {"action", "file"},
                {"text", "[skipped-over limit]"},
                {"path", "b.txt"},
                {"count", 0}});
    Recorder events;
    VornOperationManager manager(settings(false), &events);
    ASSERT_TRUE(manager.start({a, b}));
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
    EXPECT_EQ(events.events, (QStringList{"start", "quota"})) << traces.join('\n').toStdString();
    EXPECT_TRUE(manager.classifier().state().quotaExceeded);
}

// The collected error text is read once more when the job ends: a file the engine will send
// again after a failed verification is a failed file and not among the backed-up ones.
TEST_F(VornOperationManagerTest, AVerificationFailureCountsWhenTheJobEnds)
{
    const QString a = h.path(QStringLiteral("src/a.txt"));
    TestFiles::write(a, "alpha");
    h.addFault({{"op", "upload"},
                {"action", "engine-error"},
                {"text", "failed verification -- update retained (will try again)."},
                {"exit", 0}});
    Recorder events;
    VornOperationManager manager(settings(false), &events);
    ASSERT_TRUE(manager.start({a}));
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
    EXPECT_TRUE(events.events.last().startsWith("fail:")) << events.events.join(' ').toStdString();
    EXPECT_EQ(manager.progress().counters().verificationFailedCount, 1);
    EXPECT_EQ(manager.classifier().state().errorCode, LegacyErrorClassifier::kVerificationFailed);
}

// A dedup account's backup names the computer by device id and nickname (and asks for seek ids
// while the dedup flows are on); its restore reads that device's files into the nickname's folder.
TEST_F(VornOperationManagerTest, ADedupAccountBacksUpByDeviceAndRestoresFromIt)
{
    h.createAccount(QStringLiteral("dora"), QStringLiteral("correct horse"), 1);
    const QString parent = h.path(QStringLiteral("dhome"));
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        const QString path = QStringLiteral("%1/docs/f%2.txt").arg(parent).arg(i);
        TestFiles::write(path, QByteArray::number(i * 31) + QByteArray(i * 40, 'd'));
        paths << path;
    }
    const auto dedupSettings = [&](bool restore) {
        VornOperationManager::Settings s = settings(restore);
        s.account = QStringLiteral("dora");
        s.accountType = 1;
        s.deviceId = QStringLiteral("dev-0001-mac");
        s.serverRoot = QStringLiteral("root7");
        s.seekId = true;
        s.sourceDeviceId = s.deviceId;
        s.sourceNickName = QStringLiteral("MyMac");
        return s;
    };

    Recorder backupEvents;
    {
        VornOperationManager backup(dedupSettings(false), &backupEvents);
        ASSERT_TRUE(backup.start(paths));
        ASSERT_TRUE(spinUntil([&] { return backupEvents.ended(); }, 20000)) << traces.join('\n').toStdString();
        EXPECT_EQ(backupEvents.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
        EXPECT_EQ(backup.progress().counters().successCount, paths.size());
    }
    const QString line = traces.filter(QStringLiteral("--files-from=")).value(0);
    EXPECT_TRUE(line.contains(QStringLiteral("dora@127.0.0.1::home --seekid --nick-name=MyMac --device-id=dev-0001-mac")))
        << line.toStdString();

    QStringList relative;
    for (const QString &path : paths)
        relative << path.mid(parent.size() + 1);
    const QString target = h.path(QStringLiteral("drestored"));
    QDir().mkpath(target);
    VornOperationManager::Settings s = dedupSettings(true);
    s.restoreDestination = target;
    s.restoreFolder = parent + QLatin1Char('/');
    Recorder restoreEvents;
    VornOperationManager restore(s, &restoreEvents);
    ASSERT_TRUE(restore.start(relative));
    ASSERT_TRUE(spinUntil([&] { return restoreEvents.ended(); }));
    EXPECT_EQ(restoreEvents.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(TestFiles::read(target + QStringLiteral("/MyMac/") + relative.at(i)), TestFiles::read(paths.at(i)))
            << relative.at(i).toStdString();
}

// A dedup backup without its device cannot name the computer's store: it fails at once.
TEST_F(VornOperationManagerTest, ADedupBackupWithoutItsDeviceFailsAtOnce)
{
    const QString path = h.path(QStringLiteral("src/a.txt"));
    TestFiles::write(path, "alpha");
    VornOperationManager::Settings s = settings(false);
    s.accountType = 2;
    s.serverRoot = QStringLiteral("root7");
    Recorder events;
    VornOperationManager manager(s, &events);
    EXPECT_FALSE(manager.start({path}));
    ASSERT_EQ(events.events.size(), 1);
    EXPECT_TRUE(events.events.first().contains(QStringLiteral("device"))) << events.events.first().toStdString();
}

TEST_F(VornOperationManagerTest, ABackupFedFromTheDatabaseWhileTheWalkRunsTransfersEveryRow)
{
    // The walk adds ten rows on every second read, so the feed sees empty pages while it still
    // runs and hands the gathered rows over before it ends.
    const QString source = h.path(QStringLiteral("home/fed"));
    const int count = 35;
    QList<QVariantMap> database;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/d%2/f%3.txt").arg(source).arg(i % 3).arg(i);
        const QByteArray data = QByteArray::number(i * 31) + QByteArray(i * 11, 'y');
        TestFiles::write(path, data);
        database << QVariantMap{{"FILE_PATH", path}, {"FILE_SIZE", quint64(data.size())}, {"ROW", i + 1}};
    }
    int visible = 0;
    int reads = 0;
    int totals = 0;
    int startedDuringWalk = -1;
    Recorder events;
    LegacyDatabaseFeed::Hooks feed;
    feed.walkInProgress = [&] { return visible < count; };
    feed.readPage = [&](qint64 offset) {
        if (++reads % 2 == 0) {
            visible = std::min(count, visible + 10);
            if (visible == count)
                startedDuringWalk = events.enginesStarted;
        }
        LegacyDatabaseFeed::Page page;
        for (qint64 row = offset; row < visible; ++row) {
            page.rows << database[row];
            page.bytes += database[row].value("FILE_SIZE").toULongLong();
        }
        page.lastRowId = visible;
        return page;
    };
    feed.totals = [&] { ++totals; };

    VornOperationManager::Settings s = settings(false);
    // The feed's and the engines' waits, shortened.
    s.later = [](std::chrono::milliseconds pause, std::function<void()> then) {
        QTimer::singleShot(pause / 20, std::move(then));
    };
    VornOperationManager backup(s, &events);
    ASSERT_TRUE(backup.startFed(LegacyDatabaseFeed::Kind::Storage, feed));
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
    EXPECT_EQ(events.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
    EXPECT_GE(startedDuringWalk, 1);
    EXPECT_GE(events.enginesStarted, 2);
    EXPECT_EQ(totals, 1);
    EXPECT_EQ(backup.progress().counters().filesConsideredforOp, quint64(count));
    EXPECT_EQ(backup.progress().counters().successCount, count);
    EXPECT_FALSE(QFileInfo::exists(backup.controlFiles().operationFolder()));

    // Every row is on the account: a restore of them all brings each file back.
    const QString target = h.path(QStringLiteral("restored-fed"));
    QDir().mkpath(target);
    VornOperationManager::Settings r = settings(true);
    r.restoreDestination = target;
    r.restoreFolder = QStringLiteral("/MyMac") + source + QLatin1Char('/');
    QStringList relative;
    for (const QVariantMap &row : database)
        relative << row.value("FILE_PATH").toString().mid(source.size() + 1);
    Recorder restoreEvents;
    VornOperationManager restore(r, &restoreEvents);
    ASSERT_TRUE(restore.start(relative));
    ASSERT_TRUE(spinUntil([&] { return restoreEvents.ended(); }));
    EXPECT_EQ(restoreEvents.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
    for (const QString &path : relative)
        EXPECT_EQ(TestFiles::readOrMissing(target + QLatin1Char('/') + path), TestFiles::read(source + QLatin1Char('/') + path))
            << path.toStdString();
}

// A walked backup: the files go to the lists as the walker finds them, and twice a list's size
// makes a batch whose lists the engines take before the walk has ended; the walk's end writes the
// rest. A walk that finds nothing ends the job formally, a success with nothing to run.
TEST_F(VornOperationManagerTest, AWalkedBackupsEnginesTakeTheFirstBatchWhileTheWalkGoesOn)
{
    const QString source = h.path(QStringLiteral("home/walked"));
    const int batch = 2 * LegacyBatchLists::kOnlineBatchSize;
    QList<QPair<QString, quint64>> found;
    for (int i = 0; i < batch + 3; ++i) {
        const QString path = QStringLiteral("%1/d%2/f%3.txt").arg(source).arg(i % 5).arg(i);
        const QByteArray data = QByteArray::number(i * 13) + QByteArray(i % 50, 'w');
        TestFiles::write(path, data);
        found.append({path, quint64(data.size())});
    }
    QStringList filtered;
    Recorder events;
    VornOperationManager backup(settings(false), &events);
    ASSERT_TRUE(backup.startWalk([&](const QStringList &paths) {
        filtered << paths;
        return paths;
    }));
    for (int i = 0; i < batch - 1; ++i)
        backup.walkFoundFile(found[i].first, found[i].second);
    QCoreApplication::processEvents();
    EXPECT_EQ(events.enginesStarted, 0) << "no list before a whole batch";
    backup.walkFoundFile(found[batch - 1].first, found[batch - 1].second);
    ASSERT_TRUE(spinUntil([&] { return events.enginesStarted >= 2; })) << traces.join('\n').toStdString();
    EXPECT_EQ(filtered.size(), batch) << "each batch is filtered as it is taken";
    for (int i = batch; i < found.size(); ++i)
        backup.walkFoundFile(found[i].first, found[i].second);
    backup.walkEnded(false);
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
    EXPECT_EQ(events.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
    EXPECT_EQ(backup.progress().counters().filesConsideredforOp, quint64(found.size()));
    EXPECT_EQ(backup.progress().counters().successCount, found.size());

    Recorder empty;
    VornOperationManager nothing(settings(false), &empty);
    ASSERT_TRUE(nothing.startWalk([](const QStringList &paths) { return paths; }));
    nothing.walkEnded(false);
    ASSERT_TRUE(spinUntil([&] { return empty.ended(); }));
    EXPECT_EQ(empty.events, (QStringList{"start", "success"}));
    EXPECT_EQ(empty.enginesStarted, 0);
    EXPECT_TRUE(traces.contains(QStringLiteral("Exit backup formally from did end calculation 3 (islessThan3mbBackupsetEmpty)")));
}

// A fed job whose pages never bring a row ends by itself: a success only when the database has no
// row left waiting to be backed up.
TEST_F(VornOperationManagerTest, AFedJobThatSendsNothingFailsWhileRowsStillWait)
{
    for (const quint64 waiting : {quint64(0), quint64(3)}) {
        SCOPED_TRACE(waiting);
        Recorder events;
        int checks = 0;
        LegacyDatabaseFeed::Hooks feed;
        feed.walkInProgress = [] { return false; };
        feed.checksumsDone = [&] { return ++checks > 1; };
        feed.readPage = [](qint64) { return LegacyDatabaseFeed::Page{}; };
        feed.pendingLeft = [waiting] { return waiting; };
        VornOperationManager::Settings s = settings(false);
        s.accountType = 2;
        s.deviceId = QStringLiteral("dev1");
        s.serverRoot = QStringLiteral("root1");
        s.later = [](std::chrono::milliseconds pause, std::function<void()> then) {
            QTimer::singleShot(pause / 20, std::move(then));
        };
        VornOperationManager backup(s, &events);
        ASSERT_TRUE(backup.startFed(LegacyDatabaseFeed::Kind::DedupType2, feed));
        ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
        EXPECT_GE(checks, 2) << "the loop waited for the checksums";
        if (waiting == 0)
            EXPECT_EQ(events.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
        else
            EXPECT_EQ(events.events, (QStringList{"start", "fail:Unable to complete the backup: 3 file(s) wait to be "
                                                           "backed up but none could be read for sending"}));
        EXPECT_FALSE(QFileInfo::exists(backup.controlFiles().operationFolder()));
    }
}

namespace {
// The web console's session of the job's profile with one browser's progress channel, whose
// sender takes out what was queued each time the session is asked for its channels.
struct OneBrowser : ConnectedChannels {
    void setStopOperation(bool) override {}
    QList<std::shared_ptr<ProgressChannel>> progressChannels() const override
    {
        sent += channel->requestQueue().takeAll();
        return {channel};
    }
    std::shared_ptr<ProgressChannel> channel = std::make_shared<ProgressChannel>();
    mutable QStringList sent;
};
} // namespace

// A running backup looks at the throttle settings by itself: started while they hold the engine
// ("-1"), it goes on once they change, without any message telling it.
TEST_F(VornOperationManagerTest, ARunningBackupTakesAThrottleChangeWithoutBeingTold)
{
    const QString preferences = bundle.pathForKey(QStringLiteral("DeamonPreferencePath"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    ASSERT_TRUE(PropertyList::write(preferences, QVariantMap{{"BandwidthThrottleKey", -1}}));
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << h.path(QStringLiteral("src/f%1.txt").arg(i));
        TestFiles::write(paths.last(), QByteArray(1000 + i, 'q'));
    }
    VornOperationManager::Settings s = settings(false);
    s.throttleRefresh = std::chrono::milliseconds(20);
    Recorder events;
    VornOperationManager manager(s, &events);
    ASSERT_TRUE(manager.start(paths));
    EXPECT_EQ(manager.controlFiles().bandWidthThrottleValue(), "-1");
    EXPECT_EQ(events.records, 0) << "the engine holds while the throttle file says -1";
    ASSERT_TRUE(PropertyList::write(preferences, QVariantMap{{"BandwidthThrottleKey", 100}}));
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
    EXPECT_EQ(events.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
    EXPECT_EQ(events.throttles, (QStringList{"-1", "100"}));
}

// The web console follows the job: its transfer items while files move and one stop item at the
// end; a cancel puts the stop item in at once, and no transfer item follows it.
TEST_F(VornOperationManagerTest, TheWebConsoleFollowsTheJobUntilItsStopItem)
{
    // The engines are held to about 330 KB/s, so the job runs past the 5 s before its first
    // transfer item.
    const QString preferences = bundle.pathForKey(QStringLiteral("DeamonPreferencePath"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    ASSERT_TRUE(PropertyList::write(preferences, QVariantMap{{"BandwidthThrottleKey", 1}}));
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "to its end");
        QStringList paths;
        for (int i = 0; i < 8; ++i) {
            paths << h.path(QStringLiteral("console%1/f%2.bin").arg(cancel).arg(i));
            TestFiles::write(paths.last(), QByteArray(700000, char('a' + i)));
        }
        const auto browser = std::make_shared<OneBrowser>();
        VornOperationManager::Settings s = settings(false);
        s.consoleSession = [browser](const QString &) { return browser; };
        Recorder events;
        VornOperationManager manager(s, &events);
        if (cancel)
            events.onRecord = [&manager] { manager.cancel(); };
        ASSERT_TRUE(manager.start(paths));
        ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
        EXPECT_EQ(events.events.last(), cancel ? "cancel" : "success");
        const QStringList queued = browser->channel->requestQueue().items();
        ASSERT_EQ(queued.size(), 1) << queued.join('\n').toStdString();
        EXPECT_TRUE(queued.last().startsWith("<item desc=\"?stop\"")) << queued.join('\n').toStdString();
        EXPECT_TRUE(queued.last().endsWith("opType=\"Backup\" username=\"alice\" prgtype=\"1\" />"));
        const QStringList sent = browser->sent;
        const qsizetype firstStop = sent.indexOf(QRegularExpression("^<item desc=\"\\?stop\".*"));
        if (cancel) {
            // Nothing but the stop item after the cancel.
            for (qsizetype i = firstStop < 0 ? sent.size() : firstStop; i < sent.size(); ++i)
                EXPECT_TRUE(sent[i].startsWith("<item desc=\"?stop\"")) << sent[i].toStdString();
        } else {
            EXPECT_EQ(firstStop, -1) << sent.join('\n').toStdString();
            EXPECT_FALSE(sent.filter(QRegularExpression("fname=\"[^\"]+f[0-7]\\.bin\"")).isEmpty())
                << "a transfer item names a file: " << sent.join('\n').toStdString();
        }
    }
}

// The walk's end ends the preparing items: the timer stops at once and what the first channel
// still holds of them goes, so the console shows the lists as made before the first transfer item.
TEST_F(VornOperationManagerTest, AWalksEndTakesItsPreparingItemsBack)
{
    struct HeldBrowser : ConnectedChannels {
        void setStopOperation(bool) override {}
        QList<std::shared_ptr<ProgressChannel>> progressChannels() const override { return {first, second}; }
        std::shared_ptr<ProgressChannel> first = std::make_shared<ProgressChannel>();
        std::shared_ptr<ProgressChannel> second = std::make_shared<ProgressChannel>();
    };
    const auto preparing = [](const std::shared_ptr<ProgressChannel> &channel) {
        return channel->requestQueue().items().filter("MSG_PREP_FILE_LIST").size();
    };
    const QString path = h.path(QStringLiteral("prepared/f.txt"));
    TestFiles::write(path, "one file");
    const auto browser = std::make_shared<HeldBrowser>();
    VornOperationManager::Settings s = settings(false);
    s.consoleSession = [browser](const QString &) { return browser; };
    s.preparingInterval = std::chrono::milliseconds(10);
    Recorder events;
    VornOperationManager backup(s, &events);
    ASSERT_TRUE(backup.startWalk([](const QStringList &paths) { return paths; }));
    ASSERT_TRUE(spinUntil([&] { return preparing(browser->first) > 0; }, 10000));
    backup.walkFoundFile(path, 8);
    backup.walkEnded(false);
    EXPECT_EQ(preparing(browser->first), 0)
        << browser->first->requestQueue().items().join('\n').toStdString();
    // Only the first channel's queue is emptied; the second keeps what it was given.
    EXPECT_GT(preparing(browser->second), 0);
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }));
    EXPECT_EQ(events.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();
}

// The drive the user picks may hold any "dbpaths.xml": one whose document type declares an entity
// that an entry refers to thousands of times (34 KB that a reader would expand to 40 million
// characters, and write back to the drive) is read as no entry. The backup goes on, the other
// roots' entries are kept, and what is written back is no larger than what was read and the entry
// added.
TEST_F(VornOperationManagerTest, ALocalDedupBackupBesideAnExpandingDbPathsFileWritesItBackNoLarger)
{
    h.createAccount(QStringLiteral("dora"), QStringLiteral("correct horse"), 1);
    const QString path = h.path(QStringLiteral("dsrc/f.txt"));
    TestFiles::write(path, "dedup and local");
    const QString parent = h.path(QStringLiteral("drive/QuarvelLocal/dora"));
    const QByteArray kept = "<dbpathinfo serverroot=\"other\" deviceid=\"1\" "
                            "dbpath=\"/LDBNEW/other/d.vuder\" nickname=\"Old\"  />";
    const QByteArray hostile = "<!DOCTYPE dbpaths [<!ENTITY a \"" + QByteArray(4000, 'x') +
                               "\">]><dbpathinfo serverroot=\"big\" nickname=\"" +
                               QByteArray("&a;").repeated(10000) + "\"/>";
    const QByteArray before = "<dbpaths>\n" + kept + "\n" + hostile + "\n</dbpaths>\n";
    TestFiles::write(parent + QStringLiteral("/dbpaths.xml"), before);

    VornOperationManager::Settings s = settings(false);
    s.account = QStringLiteral("dora");
    s.accountType = 1;
    s.local = true;
    s.deviceId = QStringLiteral("dev-0001-mac");
    s.serverRoot = QStringLiteral("root7");
    s.destinationPath = parent + QStringLiteral("/MyMac");
    Recorder events;
    VornOperationManager backup(s, &events);
    ASSERT_TRUE(backup.start({path})) << traces.join('\n').toStdString();
    ASSERT_TRUE(spinUntil([&] { return events.ended(); }, 20000)) << traces.join('\n').toStdString();
    EXPECT_EQ(events.events, (QStringList{"start", "success"})) << traces.join('\n').toStdString();

    const QByteArray after = TestFiles::read(parent + QStringLiteral("/dbpaths.xml"));
    const QByteArray added =
        LegacyDbPaths::text(
            {}, LegacyDbPaths::currentEntry(s.serverRoot, s.deviceId, s.account, s.destinationPath))
            .toUtf8();
    EXPECT_LE(after.size(), before.size() + added.size());
    const QList<LegacyDbPaths::Entry> entries = DBPathsFile::keptLines(QString::fromUtf8(after), QString());
    ASSERT_EQ(entries.size(), 2) << after.left(400).constData();
    EXPECT_EQ(entries.at(0).serverRoot, QStringLiteral("other"));
    EXPECT_EQ(entries.at(1).serverRoot, QStringLiteral("root7"));
}
