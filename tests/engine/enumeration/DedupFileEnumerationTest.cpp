#include "tests/engine/enumeration/DedupFileEnumerationTestAccess.h"
#include "tests/engine/enumeration/DedupChecksumCreatorTestAccess.h"
#include "tests/engine/operations/QuarvelCoreOperationsCoordinatorTestAccess.h"
#include "tests/engine/enumeration/EnumerationTestSupport.h"

#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include "engine/database/DataBaseController.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QBResultSet.h"
#include "common/account/ZPUtility.h"
#include "engine/enumeration/DedavirOrodCheckDedup.h"
#include "engine/enumeration/DedupChecksumCreator.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/enumeration/DedupChecksumHandOver.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/enumeration/DedupFileEnumerationView.h"
#include "engine/enumeration/EnumerationMainController.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "engine/operations/CoordinatedOperationController.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"
#include "common/platform/KeyedArchive.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "common/platform/StringFormat.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>

#include <sys/time.h>

namespace {

// The configuration table is read once per process, so one bundle serves every test of it; each
// test takes a profile and an account of its own.
struct World {
    World()
    {
        QVariantMap table = bundle.table();
        table.insert("ProfileHomeFolderPath", bundle.root() + "/homes/%@");
        const QByteArray build = qgetenv("ZP_BUILD_DIR");
        table.insert("ExecuterPathDedupVorn",
                     (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
                         "/bin/qvornutil-dedup");
        EXPECT_TRUE(PropertyList::write(bundle.bundlePath() + "/Localizable.plist", table));
        bundle.pathForKey("DeduplicationTraceFilePath");
        bundle.pathForKey("InteractiveSessionLog");
        setWalkPauses(0, 0);

        installTestDatabaseControllers();
        useQuickEnumerationTimings();

        QuarvelCoreOperationsCoordinatorTestAccess::setOperationControllerFactory(
            *QuarvelCoreOperationsCoordinator::sharedCoordinator(),
            [](qint32) { return std::make_shared<HeldOperation>(); });
    }

    void setWalkPauses(double file, double folder) const
    {
        EXPECT_TRUE(PropertyList::write(bundle.pathForKey("FileEnumerationSettings"),
                                        QVariantMap{{"filedelay", file}, {"folderdelay", folder}}));
    }

    // A running operation as the coordinator holds it; it never ends by itself.
    class HeldOperation : public CoordinatedOperationController {
    public:
        void beginOperationWithDetails(const CoreOperationRequest &) override {}
        void cancelOperationWithDetails(const CoreOperationRequest &) override {}
        void pauseResumeOperationWithPauseState(bool, const CoreOperationRequest &) override {}
        void bandwidthThrottleChanged() override {}
        void resendLastProgress() override {}
        std::shared_ptr<QuarvelOperationDataModel> opModelData() const override { return nullptr; }
        qint32 OperationDetailedType() const override { return 0; }
        QString profileName() const override { return {}; }
        std::shared_ptr<QuarvelUserData> userObject() const override { return nullptr; }
        QString operationErrorDescription() const override { return {}; }
    };

    TestBundle bundle;
};

World &world()
{
    // Lives for the process, as the table does; its folder goes when the process ends.
    static World *w = new World;
    static const int removedAtExit = std::atexit([] { QDir(w->bundle.root()).removeRecursively(); });
    (void)removedAtExit;
    return *w;
}

class FakeShell : public EnumerationMainController {
public:
    void sendTCPToClientSpecifiedProfileWithData(const QVariantMap &data, long tag, const QString &profile,
                                                 const QString &user) override
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(tag, 100);
        messages.append(data);
        targets.append(profile + "|" + user);
    }
    void sendScanningStatus(const QString &, const QString &, const QString &, bool shouldStop, bool) override
    {
        std::lock_guard lock(mutex);
        scanning.append(shouldStop ? "stop" : "start");
    }
    QString dedupStatusFilePath() const override { return statusFile; }
    bool validateBackupTimer(const QString &) override { return false; }
    void initiateBackupTimer(const QVariantMap &details) override
    {
        std::lock_guard lock(mutex);
        timerRequests.append(details);
    }
    void updateBackupSetSizeDetailsForBackupType(int, const QString &, const QString &, const QVariantMap &,
                                                 bool) override
    {
    }
    void initiateCDPBackup(const QString &user, const QString &profile, bool fromTimer) override
    {
        std::lock_guard lock(mutex);
        cdpRequests.append(QStringLiteral("%1|%2|%3").arg(user, profile).arg(fromTimer));
    }

    QList<QVariantMap> ofType(const QString &type) const
    {
        std::lock_guard lock(mutex);
        QList<QVariantMap> found;
        for (const QVariantMap &message : messages)
            if (message.value("type") == type)
                found.append(message);
        return found;
    }

    mutable std::mutex mutex;
    QList<QVariantMap> messages;
    QStringList targets;
    QStringList scanning;
    QList<QVariantMap> timerRequests;
    QStringList cdpRequests;
    QString statusFile;
};

// Records what the walk hands over for checksums.
class RecordingHandOver : public DedupChecksumHandOver {
public:
    void startCheckSumCalculationForDedupUser(ChecksumSubject &, const QStringList &paths) override
    {
        std::lock_guard lock(mutex);
        batches.append(paths);
    }
    void handleFileNamesWithNewline(ChecksumSubject &, const QStringList &paths, bool, bool) override
    {
        std::lock_guard lock(mutex);
        newLines += paths;
    }
    void calculateChecksumForRemainingFiles(ChecksumSubject &) override { ++remainingAsked; }
    std::mutex mutex;
    std::atomic<int> remainingAsked{0};
    QList<QStringList> batches;
    QStringList newLines;
};

struct Row {
    QString lmd;
    qint64 size = 0;
};

class DedupFileEnumerationTest : public EnumerationAccountTest {
protected:
    DedupFileEnumerationTest() : EnumerationAccountTest("prof", "user") {}
    void SetUp() override
    {
        world();
        EnumerationAccountTest::SetUp();
    }

    QString touch(const QString &relative, const QByteArray &bytes = {}, qint64 modified = -1) const
    {
        const QString path = home + "/data/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (modified >= 0) {
            const timeval times[2] = {{time_t(modified), 0}, {time_t(modified), 0}};
            EXPECT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
        }
        return path;
    }
    void setBackupSet(const QStringList &items) const
    {
        const QString file = home + "/.local/share/Quarvel/" + user + "/Backupset.plist";
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(PropertyList::write(file, items));
    }
    void setOrderFile(const QVariantMap &order) const
    {
        const QString file = home + "/.local/share/Quarvel/" + user + "/DedupBackupsetOrder.plist";
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(PropertyList::write(file, order));
    }

    // path -> row of the account's backup-state database.
    QMap<QString, Row> rows() const
    {
        QMap<QString, Row> found;
        const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        EXPECT_NE(database, nullptr);
        if (!database)
            return found;
        database->qbdbq()->inDatabase([&](QBDatabase *db) {
            auto rs = db->executeQuery("SELECT zpfolder.NAME AS F, zpfile.NAME AS N, zpfile.FILE_LMD AS L, "
                                       "zpfile.FILE_SIZE AS S FROM zpfile JOIN zpfolder ON zpfolder.DIRID = "
                                       "zpfile.DIRID");
            while (rs && rs->next()) {
                const QVariantMap row = rs->resultDictionary();
                const QString folder = row.value("F").toString().mid(1).chopped(1);
                const QString name = row.value("N").toString().mid(1).chopped(1);
                found.insert(folder + name, Row{row.value("L").toString(), row.value("S").toLongLong()});
            }
        });
        return found;
    }

    QString sessionLog() const
    {
        QFile file(StandardPath::expandTilde(ZPLocalizedString("InteractiveSessionLog")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Marks an online backup of the account and profile as running until the guard goes.
    struct RunningBackup {
        RunningBackup(const QString &user, const QString &profile, int detailedType = 0)
            : user(user), profile(profile)
        {
            QuarvelCoreOperationsCoordinator::sharedCoordinator()
                ->startInteractiveOperationWithOperationDetails(
                    CoreOperationRequest::fromDetails({{"userName", user},
                                                       {"profileName", profile},
                                                       {"operationType", 0},
                                                       {"operationDetailedType", detailedType}}));
        }
        ~RunningBackup()
        {
            auto *coordinator = QuarvelCoreOperationsCoordinator::sharedCoordinator();
            coordinator->removeOperationControllerForUser(user, coordinator->getOpStringForOpType(0),
                                                          profile);
        }
        QString user;
        QString profile;
    };
};

// The excluded-files line goes to the interactive session log with that log's size check: a log
// at its bound is kept by the start, and emptied once the line takes it past.
TEST_F(DedupFileEnumerationTest, TheExcludedFilesLineKeepsTheSessionLogWithinItsBound)
{
    touch("docs/report.txt");
    touch("docs/private/secret.txt");
    QuarvelOperationFileExcludeController rules;
    rules.setUserName(user);
    rules.setProfileName(profile);
    QDir().mkpath(QFileInfo(rules.settingsFilePath()).absolutePath());
    ASSERT_TRUE(PropertyList::write(
        rules.settingsFilePath(),
        QVariantMap{{user, QVariantMap{{"User specified Exclusion",
                                        QVariantMap{{home + "/data/docs/private", true}}}}}}));
    setBackupSet({home + "/data"});
    const QString log = StandardPath::expandTilde(ZPLocalizedString("InteractiveSessionLog"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(log).absolutePath()));
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(QByteArray(512000, 'f')), 512000);
    }

    auto enumeration = make(0);
    enumeration->startEnumeration();
    ASSERT_TRUE(enumeration->didExclude());
    EXPECT_LT(QFileInfo(log).size(), 512000);
    EXPECT_FALSE(sessionLog().contains(QStringLiteral("ffff")));
}

TEST_F(DedupFileEnumerationTest, PlainAccountWalkRecordsFilesWithSizesAndDates)
{
    const qint64 when = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)).toSecsSinceEpoch();
    const QString sized = touch("docs/report.txt", QByteArray(123, 'x'), when);
    const QString upper = touch("docs/Case.txt");
    const QString lower = touch("docs/case.txt");
    const QString newLine = touch("docs/two\nlines.txt", "ab");
    const QString carriage = touch("docs/car\rriage.txt", "c");
    const QString excludedFile = touch("docs/private/secret.txt");
    QFile::link(sized, home + "/data/docs/link.txt");
    QDir().mkpath(home + "/data/Backups.backupdb");
    QFile::link(sized, home + "/data/Backups.backupdb/kept-link");

    QuarvelOperationFileExcludeController rules;
    rules.setUserName(user);
    rules.setProfileName(profile);
    QDir().mkpath(QFileInfo(rules.settingsFilePath()).absolutePath());
    ASSERT_TRUE(PropertyList::write(
        rules.settingsFilePath(),
        QVariantMap{{user, QVariantMap{{"User specified Exclusion",
                                        QVariantMap{{home + "/data/docs/private", true}}}}}}));
    setBackupSet({home + "/data"});

    auto enumeration = make(0);
    enumeration->startEnumeration();

    const QMap<QString, Row> found = rows();
    EXPECT_EQ(
        QSet<QString>(found.keyBegin(), found.keyEnd()),
        QSet<QString>({sized, upper, lower, newLine, carriage, home + "/data/Backups.backupdb/kept-link"}));
    EXPECT_EQ(found.value(sized).size, 123);
    EXPECT_EQ(found.value(sized).lmd, "03-05-2024 14:07:09");
    EXPECT_FALSE(found.contains(excludedFile));
    EXPECT_TRUE(enumeration->didExclude());
    EXPECT_EQ(sessionLog().count("Excluded files set form Backup: Profile:" + profile + ", User:" + user +
                                 " : " + home + "/data/docs/private"),
              1);
    EXPECT_EQ(enumeration->fileCountUpdation(), 6);
    // A link counts with its own size, the length of the path it holds.
    EXPECT_EQ(enumeration->fileSizeUpdation(), 123 + 2 + 1 + qint64(QFile::encodeName(sized).size()));
    EXPECT_FALSE(enumeration->isEnumerationProgress());
    EXPECT_TRUE(enumeration->isValidBackupSet());

    const QVariantMap lists =
        PropertyList::readDictionary(home + "/.local/share/Quarvel/FilePathForNewineFilesList.txt");
    QStringList names = lists.value("OnlineNewlineFilesList").toStringList();
    names.sort();
    EXPECT_EQ(names, QStringList({carriage, newLine}));
}

TEST_F(DedupFileEnumerationTest, AListingThatWakesAtTheLastNoticeOfAStoppedWalkFindsItEnded)
{
    // Stopped before its first batch, the walk inserts nothing: only its stop and end are announced.
    for (int i = 0; i < 3000; ++i)
        touch(QStringLiteral("noticed/f%1").arg(i));
    setBackupSet({home + "/data/noticed"});
    world().setWalkPauses(0.002, 0);
    auto enumeration = make(0);
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    ASSERT_NE(database, nullptr);
    const quint64 first = database->announcedChanges();
    // What a waiting listing finds at each notice: the notice's count and whether the walk runs.
    std::mutex lock;
    QList<std::pair<quint64, bool>> found;
    std::atomic<bool> done{false};
    std::thread listing([&] {
        quint64 seen = first;
        while (!done && database->waitForChangeAfter(seen, std::chrono::hours(1))) {
            seen = database->announcedChanges();
            const bool walking = enumeration->isEnumerationProgress();
            std::lock_guard guard(lock);
            found.append({seen, walking});
        }
    });
    std::thread walk([&] { enumeration->startEnumeration(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (enumeration->fileCountUpdationForDedup() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    enumeration->stopEnumeration();
    walk.join();
    world().setWalkPauses(0, 0);
    const quint64 last = database->announcedChanges();
    done = true;
    database->announceChange();
    listing.join();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_GT(last, first);
    // A listing woken by the walk's last notice must not wait for another one.
    for (const auto &[count, walking] : found) {
        if (count == last) {
            EXPECT_FALSE(walking);
        }
    }
}

TEST_F(DedupFileEnumerationTest, BatchesOfFourThousandAndCountMessagesEveryFiveHundred)
{
    for (int i = 0; i < 4100; ++i)
        touch(QStringLiteral("many/f%1").arg(i));
    setBackupSet({home + "/data/many"});
    FakeShell shell;
    auto enumeration = make(0, &shell);
    enumeration->startEnumeration();

    EXPECT_EQ(rows().size(), 4100);
    const QList<QVariantMap> shown = shell.ofType("enumDisplayFile");
    QList<qint64> counts;
    for (const QVariantMap &message : shown)
        counts.append(message.value("data").toList().value(1).toMap().value("fileCount").toLongLong());
    // Seven times while the first batch fills, once right after it went to the database.
    EXPECT_EQ(counts, QList<qint64>({500, 1000, 1500, 2000, 2500, 3000, 3500, 4000}));
    const QVariantList first = shown.value(0).value("data").toList();
    EXPECT_EQ(first.value(0).toMap().value("profile"), profile);
    EXPECT_EQ(first.value(0).toMap().value("UserName"), user);
    EXPECT_TRUE(first.value(0).toMap().value("fileName").toString().startsWith(home + "/data/many/f"));
    EXPECT_EQ(first.value(1).toMap().value("backuptype"), "Online");
    EXPECT_EQ(shell.targets.value(0), profile + "|" + user);

    // Counts on request, as when the windowed application connects.
    enumeration->sendCurrentFileCountAndSizeToClient();
    const QVariantMap update = shell.ofType("UpdateFileCount").value(0).value("data").toMap();
    EXPECT_EQ(update.value("fileCount").toLongLong(), 4100);
    EXPECT_EQ(update.value("profile"), profile);
}

TEST_F(DedupFileEnumerationTest, NoFileMessagesWhileAnOnlineBackupOfTheAccountRuns)
{
    for (int i = 0; i < 1000; ++i)
        touch(QStringLiteral("many/f%1").arg(i));
    setBackupSet({home + "/data/many"});
    FakeShell shell;
    auto enumeration = make(0, &shell);
    {
        RunningBackup backup(user, profile);
        ASSERT_TRUE(QuarvelCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(
            user, 0, profile));
        enumeration->startEnumeration();
    }
    EXPECT_EQ(rows().size(), 1000);
    EXPECT_TRUE(shell.ofType("enumDisplayFile").isEmpty());
}

TEST_F(DedupFileEnumerationTest, DedupStatusFileDecidesWhetherAStartWalks)
{
    touch("one.txt");
    setBackupSet({home + "/data"});
    const QString statusFile = home + "/status.plist";
    struct Case {
        QVariant content; // invalid: no file
        bool walks;
    };
    const QList<Case> cases = {{QVariantMap{{"EnumerationStatus", "0"}}, false},
                               {QVariantMap{{"EnumerationStatus", "1"}}, true},
                               {QVariantMap{{"Other", "0"}}, true},
                               {QVariant(), true}};
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(index);
        user = QStringLiteral("status%1-%2").arg(index++).arg(profile);
        QFile::remove(statusFile);
        if (c.content.isValid()) {
            ASSERT_TRUE(PropertyList::write(statusFile, c.content));
        }
        setBackupSet({home + "/data"});
        FakeShell shell;
        shell.statusFile = statusFile;
        auto enumeration = make(0, &shell);
        enumeration->startEnumeration();
        EXPECT_EQ(rows().size(), c.walks ? 1 : 0);
        EXPECT_EQ(enumeration->isValidBackupSet(), c.walks);
        EXPECT_EQ(shell.scanning.isEmpty(), !c.walks);
    }
}

TEST_F(DedupFileEnumerationTest, DedupAccountWalksTheOrderFileInKeyOrderAndEndsItsChecksumState)
{
    ASSERT_NO_FATAL_FAILURE(useProfileOfThisAccount());
    const QString first = touch("b/one.txt");
    const QString second = touch("a/two.txt");
    const QString newLine = touch("a/x\ny");
    // Written in the other order: the keys decide.
    setOrderFile({{"1", home + "/data/a"}, {"0", home + "/data/b"}});
    auto handOver = std::make_shared<RecordingHandOver>();
    DedupChecksumHandOver::setShared(handOver);
    FakeShell shell;
    auto enumeration = make(2, &shell);
    enumeration->startEnumeration();

    EXPECT_EQ(enumeration->backupSetForEnumeration(), QStringList({home + "/data/b", home + "/data/a"}));
    QStringList handed;
    for (const QStringList &batch : handOver->batches)
        handed += batch;
    handed.sort();
    EXPECT_EQ(handed, QStringList({second, first}));
    EXPECT_EQ(handOver->newLines, QStringList{newLine});
    EXPECT_EQ(enumeration->fileCountUpdationForDedup(), 3);
    EXPECT_EQ(handOver->remainingAsked, 1);
    EXPECT_EQ(enumeration->checksumCreationStatus(), 1); // the recording hand-over computes nothing
    EXPECT_EQ(shell.scanning, QStringList({"start", "stop"}));
    EXPECT_TRUE(QFileInfo(enumeration->checksumFolderPath()).isDir());

    // The default hand-over ends the checksum state with the walk, so a waiting backup ends, and
    // records why it must fail instead of completing without the files.
    DedupChecksumHandOver::setShared(nullptr);
    auto plain = make(2);
    plain->startEnumeration();
    EXPECT_EQ(plain->checksumCreationStatus(), 2);
    EXPECT_TRUE(plain->checksumFailure().startsWith("Checksum creation is not available"))
        << plain->checksumFailure().toStdString();
}

TEST_F(DedupFileEnumerationTest, ChecksumFolderIsRemadeWithoutFollowingLinksPlantedByTheUser)
{
    ASSERT_NO_FATAL_FAILURE(useProfileOfThisAccount());
    touch("one.txt");
    setOrderFile({{"0", home + "/data"}});
    const QString victim = home + "/victim";
    QDir().mkpath(victim);
    QFile kept(victim + "/keep.txt");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    auto enumeration = make(2);
    const QString folder = enumeration->checksumFolderPath();
    ASSERT_EQ(folder, QuarvelOperationFolder::runFolderForProfile(profile, user, "CheckSum"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder.chopped(1)).path()));
    ASSERT_TRUE(QFile::link(victim, folder.chopped(1)));

    enumeration->startEnumeration();
    EXPECT_TRUE(QFileInfo::exists(victim + "/keep.txt"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QFileInfo(folder.chopped(1)).isSymLink());

    // Input files go only into the checksum folders.
    EXPECT_TRUE(enumeration->writeFile({{"fileName", folder + "Input_0"}, {"bakupsetContents", "a\n"}}));
    EXPECT_FALSE(enumeration->writeFile({{"fileName", folder + "../../escape"}, {"bakupsetContents", "x"}}));
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/share/Quarvel/escape"));
}

TEST_F(DedupFileEnumerationTest, ScheduledOnlineBackupDueSoonSuppressesTheBackupTimer)
{
    const QString file = QuarvelScheduleFile::pathForProfile(profile);
    QDir().mkpath(QFileInfo(file).absolutePath());
    struct Case {
        qint64 minutes;
        int status;
        QString profile;
        bool soon;
    };
    const QList<Case> cases = {{10, 0, profile, true}, {-10, 0, profile, true}, {20, 0, profile, false},
                               {0, 0, profile, false}, {15, 0, profile, true},  {120, 1, profile, true},
                               {10, 0, "other", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minutes);
        const QDateTime when =
            QDateTime::currentDateTime().addSecs(c.minutes * 60 + (c.minutes >= 0 ? 30 : -30));
        const ArchivedObject item{"QuarvelScheduleItem",
                                  {"QuarvelScheduleItem", "NSObject"},
                                  {{"profileName", c.profile},
                                   {"quarvelUserName", user},
                                   {"scheduleType", 0},
                                   {"backupType", 0},
                                   {"status", c.status},
                                   {"scheduleTime", when}}};
        ASSERT_TRUE(KeyedArchive::write(file, {{"Schedules", QVariantList{QVariant::fromValue(item)}}}));
        FakeShell shell;
        auto enumeration = make(2, &shell);
        EXPECT_EQ(enumeration->isScheduleJobForTimeInterval(), c.soon);
        enumeration->startBackupWhenEnumerationCompleted(false);
        EXPECT_EQ(shell.timerRequests.size(), c.soon ? 0 : 1);
    }
    QFile::remove(file);
    FakeShell shell;
    auto enumeration = make(2, &shell);
    EXPECT_FALSE(enumeration->isScheduleJobForTimeInterval());
    enumeration->startBackupWhenEnumerationCompleted(true);
    ASSERT_EQ(shell.timerRequests.size(), 1);
    EXPECT_EQ(shell.timerRequests[0],
              QVariantMap({{"profileName", profile}, {"userName", user}, {"isCDP", true}}));
}

TEST_F(DedupFileEnumerationTest, SelectedItemsWalkAfterAFullWalkAddsRows)
{
    touch("set/one.txt", "1");
    setBackupSet({home + "/data/set"});
    auto enumeration = make(0);
    enumeration->startEnumeration();
    ASSERT_EQ(rows().size(), 1);

    const QString added = touch("added/two.txt", "22");
    const QString single = touch("single.txt", "333");
    enumeration->startEnumerationForSelectedFoldersOrFiles({home + "/data/added", single, single});
    const QMap<QString, Row> found = rows();
    EXPECT_EQ(found.size(), 3);
    EXPECT_TRUE(found.contains(added));
    EXPECT_EQ(found.value(single).size, 3);
    EXPECT_EQ(enumeration->fileCountUpdation(), 3);
    EXPECT_FALSE(enumeration->isEnumerationProgress());

    enumeration->startEnumerationForSelectedFoldersOrFiles({});
    EXPECT_FALSE(enumeration->isEnumerationProgress());
}

TEST_F(DedupFileEnumerationTest, StopFromAnotherThreadEndsTheWalk)
{
    for (int i = 0; i < 3000; ++i)
        touch(QStringLiteral("slow/f%1").arg(i));
    setBackupSet({home + "/data/slow"});
    world().setWalkPauses(0.002, 0);
    FakeShell shell;
    auto enumeration = make(0, &shell);
    std::thread walk([&] { enumeration->startEnumeration(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (enumeration->fileCountUpdationForDedup() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    enumeration->stopEnumeration();
    walk.join();
    world().setWalkPauses(0, 0);

    EXPECT_TRUE(enumeration->isStopped());
    EXPECT_FALSE(enumeration->isEnumerationProgress());
    EXPECT_LT(enumeration->fileCountUpdationForDedup(), 3000);
    EXPECT_TRUE(rows().isEmpty());
    // A stopped walk ends without the completion messages.
    EXPECT_EQ(shell.scanning, QStringList());
    EXPECT_TRUE(shell.timerRequests.isEmpty());
}

namespace {
class WalkingEnumeration : public DedupFileEnumeration {
public:
    bool isEnumerationProgress() const override { return true; }
};
} // namespace

TEST_F(DedupFileEnumerationTest, ProfileEnumerationReachesTheRegistrysEnumerationsOnceInstalled)
{
    const ProfileEnumeration::Setup setup{.userName = user,
                                          .profileName = profile,
                                          .backupType = "Online",
                                          .port = "2222",
                                          .encodedPassword = "pw",
                                          .encodedPrivateKey = "key",
                                          .userAtServer = "u@host::home/"};
    ProfileEnumeration::setHooks({});
    EXPECT_EQ(ProfileEnumeration::create(setup), nullptr);
    EXPECT_EQ(UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, "Online"), nullptr);

    installProfileEnumeration();
    const auto made = ProfileEnumeration::create(setup);
    ASSERT_NE(made, nullptr);
    const auto held = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, "Online");
    ASSERT_EQ(held, made->object());
    EXPECT_EQ(held->userName(), user);
    EXPECT_EQ(held->profileName(), profile);
    EXPECT_EQ(held->backupType(), "Online");
    EXPECT_EQ(held->port(), "2222");
    EXPECT_EQ(held->encodedPassword(), "pw");
    EXPECT_EQ(held->encodedPrivateKey(), "key");
    EXPECT_EQ(held->userAtServer(), "u@host::home/");
    EXPECT_EQ(ProfileEnumeration::find(profile, user, "Local"), nullptr);

    // What the registry holds is asked through its own overrides.
    auto walking = std::make_shared<WalkingEnumeration>();
    UserDS::userDsObject()->addEnumerationController(walking, profile, user, "Online");
    const auto found = ProfileEnumeration::find(profile, user, "Online");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->object(), walking);
    EXPECT_TRUE(found->isEnumerationProgress());
    EXPECT_FALSE(found->hasEjectedVolumes());

    UserDS::userDsObject()->removeEnumerationControllerForProfile(profile, "Online");
    ProfileEnumeration::setHooks({});
}

TEST(DedupFileEnumerationDates, ConvertBetweenTextAndSecondsInLocalTime)
{
    const QDateTime local(QDate(2023, 12, 31), QTime(23, 59, 58));
    const QString seconds = QString::number(local.toSecsSinceEpoch());
    EXPECT_EQ(DedupFileEnumeration::ConvertToString(local), "12-31-2023 23:59:58");
    EXPECT_EQ(DedupFileEnumeration::convertDateFormatToUnix("12-31-2023 23:59:58"), seconds);
    EXPECT_EQ(DedupFileEnumeration::convertDateFormatToGMT(seconds + ".75"), "12-31-2023 23:59:58");
    EXPECT_TRUE(DedupFileEnumeration::convertDateFormatToGMT(QString()).isNull());
    EXPECT_TRUE(DedupFileEnumeration::convertDateFormatToUnix("not a date").isNull());
    EXPECT_TRUE(DedupFileEnumeration::ConvertToString(QDateTime()).isNull());
}

TEST(DedupFileEnumerationDates, ModificationTextIsTheLocalTimeQDateTimeGives)
{
    // Zones with summer time, half and three-quarter hour offsets, and a half-hour summer shift.
    const char *zones[] = {"UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kathmandu",
                           "Australia/Lord_Howe"};
    const qint64 seconds[] = {0,          1,          59,           86399,      951782400,  1679792399,
                              1679792400, 1698541199, 1698541200,   1698544800, 1700000000, 2147483647,
                              2147483648, 4102444800, 253402300799, -1,         -86400};
    for (const char *zone : zones) {
        qputenv("TZ", zone);
        ::tzset();
        for (const qint64 s : seconds) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromLatin1(zone)).arg(s).toStdString());
            EXPECT_EQ(DedupFileEnumeration::modificationText(s),
                      QDateTime::fromSecsSinceEpoch(s).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")));
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Checksum creation through the transfer engine

TEST(DedupChecksumCreator, ResultLinesBecomeRecordsAndMalformedOnesAreLeftOut)
{
    struct Case {
        const char *line;
        const char *path; // null: left out
        const char *size;
    };
    const Case cases[] = {
        {"/a/b.txt:abc$1700000000$00000000000000000012$f$d$p", "/a/b.txt", "12"},
        {"/x:y/z.txt:abc$1700000000$5$f$d$p", "/x:y/z.txt", "5"},
        {"/n.bin:NA$1700000000$0$f$d$p", "/n.bin", "0"},
        {"/five.txt:abc$1700000000$5$f$d", nullptr, nullptr},
        {"/bad-size.txt:abc$1700000000$x$f$d$p", nullptr, nullptr},
        {"no fields", nullptr, nullptr},
    };
    for (const bool typeTwo : {false, true}) {
        for (const Case &c : cases) {
            QStringList skipped;
            const QVariantList records = DedupChecksumCreator::recordsFromOutput(c.line, typeTwo, &skipped);
            SCOPED_TRACE(c.line);
            if (!c.path) {
                EXPECT_TRUE(records.isEmpty());
                EXPECT_EQ(skipped, QStringList{c.line});
                continue;
            }
            ASSERT_EQ(records.size(), 1);
            const QVariantMap record = records.first().toMap();
            EXPECT_EQ(record.value("CHECKSUM_FILENAME").toString(), c.path);
            EXPECT_EQ(record.value("CHECKSUM_FILESIZE").toString(), c.size);
            EXPECT_EQ(record.value("CHECKSUM_FILELMD").toString(),
                      QDateTime::fromSecsSinceEpoch(1700000000).toString("MM-dd-yyyy HH:mm:ss"));
            EXPECT_EQ(record.value("CHECKSUM_FULLPATHSEEKID").toString(), "p");
            EXPECT_EQ(record.value("BACKUP_STATUS").toInt(), 1);
            EXPECT_EQ(record.value("CONSIDERED").toInt(), typeTwo ? 1 : 0);
        }
    }
}

TEST(DedupChecksumCreator, LongPathListsRunIn3999AndTheRest)
{
    const auto sizes = [](qsizetype count) {
        QStringList paths;
        for (qsizetype i = 0; i < count; ++i)
            paths.append(QStringLiteral("/p%1").arg(i));
        QList<qsizetype> result;
        QStringList joined;
        for (const QStringList &run : DedupChecksumCreator::runsOf(paths)) {
            result.append(run.size());
            joined += run;
        }
        EXPECT_EQ(joined, paths);
        return result;
    };
    EXPECT_EQ(sizes(1), QList<qsizetype>({1}));
    EXPECT_EQ(sizes(4000), QList<qsizetype>({4000}));
    EXPECT_EQ(sizes(4001), QList<qsizetype>({3999, 2}));
    EXPECT_EQ(sizes(8000), QList<qsizetype>({3999, 3999, 2}));
    EXPECT_TRUE(sizes(0).isEmpty());
}

// The modification-date check's answers: lines of 75 characters or fewer and records without every
// identifying value are left out; "SUCCESS" is in sync, "FAILURE" is to back up, another status is
// ignored; a server that cannot fetch its records makes the answer unusable.
TEST(DedupChecksumCreator, ModificationDateAnswersAndErrors)
{
    const auto line = [](const QString &name, const QString &status, const QString &seek = "p") {
        return QStringLiteral("<item fname=\"%1\" checksum=\"c\" fileSeekID=\"s\" folderSeekID=\"f\" "
                              "mdt=\"1700000000\" fileSize=\"10\" status=\"%2\" fullPathSeekID=\"%3\"/>")
            .arg(name, status, seek);
    };
    const QString text = QStringList{line("/data/held.txt", "SUCCESS"), line("/data/changed.txt", "FAILURE"),
                                     line("/data/odd.txt", "UNKNOWN"), line("/data/noseek.txt", "SUCCESS", ""),
                                     line("/data/cut.txt", "SUCCESS").left(75)}
                             .join('\n');
    const auto response = DedupChecksumCreator::parseMDTResponseForNondedupUser(text);
    ASSERT_TRUE(response.usable);
    ASSERT_EQ(response.records.size(), 2);
    EXPECT_EQ(response.records[0].toMap().value("CHECKSUM_FILENAME"), "/data/held.txt");
    EXPECT_EQ(response.records[0].toMap().value("BACKUP_STATUS").toInt(), 0);
    EXPECT_EQ(response.records[1].toMap().value("BACKUP_STATUS").toInt(), 1);
    EXPECT_EQ(response.records[1].toMap().value("CHECKSUM_FILESIZE").toLongLong(), 10);
    EXPECT_EQ(response.inSync, QStringList{"/data/held.txt"});
    EXPECT_FALSE(DedupChecksumCreator::parseMDTResponseForNondedupUser("x Unable to fetch the records").usable);
    EXPECT_FALSE(DedupChecksumCreator::parseMDTResponseForNondedupUser("").usable);

    // Each account problem reaches the application once; three failures, or a server that cannot
    // fetch its records at once, are past retrying; an empty error text resets the count.
    DedupChecksumCreator::MDTErrorState state;
    auto outcome = DedupChecksumCreator::parseMDTErrorForNondedupUser("encryption verification failed", state);
    EXPECT_EQ(outcome.messages, QStringList{"IncorrectEncryptionKey"});
    outcome = DedupChecksumCreator::parseMDTErrorForNondedupUser(
        "encryption verification failed; Invalid device id", state);
    EXPECT_EQ(outcome.messages, QStringList{"InvalidDeviceId"});
    EXPECT_TRUE(outcome.updateServerRoot);
    EXPECT_FALSE(outcome.exceeded);
    outcome = DedupChecksumCreator::parseMDTErrorForNondedupUser("device is deleted/removed.", state);
    EXPECT_EQ(outcome.messages, QStringList{"DeviceIsDeleted"});
    EXPECT_TRUE(outcome.exceeded);
    DedupChecksumCreator::parseMDTErrorForNondedupUser("", state);
    EXPECT_EQ(state.retryCount, 0);
    outcome = DedupChecksumCreator::parseMDTErrorForNondedupUser("Unable to fetch the records", state);
    EXPECT_EQ(state.retryCount, 4);
    EXPECT_TRUE(outcome.exceeded);
    EXPECT_TRUE(outcome.messages.isEmpty());
}

namespace {
struct ChecksumRow {
    QString checksum;
    int status = -1;
    int considered = -1;
    QString seekId;
};
} // namespace

class DedupChecksumWalk : public DedupFileEnumerationTest {
protected:
    void SetUp() override
    {
        DedupFileEnumerationTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(useProfileOfThisAccount());
        DedupChecksumCreator::Timings timings;
        timings.stopPoll = std::chrono::milliseconds(20);
        DedupChecksumCreatorTestAccess::install(timings);
    }
    QMap<QString, ChecksumRow> checksumRows() const
    {
        QMap<QString, ChecksumRow> found;
        const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        if (!database)
            return found;
        database->qbdbq()->inDatabase([&](QBDatabase *db) {
            auto rs = db->executeQuery("SELECT zpfolder.NAME AS F, zpfile.NAME AS N, zpfile.HASH_VALUE AS H, "
                                       "zpfile.BACKUP_STATUS AS B, zpfile.CONSIDERED AS C, zpfile.FULLPATHSEEK_ID "
                                       "AS P FROM zpfile JOIN zpfolder ON zpfolder.DIRID = zpfile.DIRID");
            while (rs && rs->next()) {
                const QVariantMap row = rs->resultDictionary();
                const QString folder = row.value("F").toString().mid(1).chopped(1);
                const QString name = row.value("N").toString().mid(1).chopped(1);
                found.insert(folder + name, {row.value("H").toString(), row.value("B").toInt(),
                                             row.value("C").toInt(), row.value("P").toString()});
            }
        });
        return found;
    }
};

TEST_F(DedupChecksumWalk, EveryWalkedFileGetsItsChecksumAndThePassCompletes)
{
    // A folder of its own: the profile's home is shared with the other tests of this account.
    const QString first = touch("walk/a/one.txt", "same content\n");
    const QString twin = touch("walk/b/two.txt", "same content\n");
    const QString other = touch("walk/b/three.txt", "other content\n");
    for (const int type : {1, 2}) {
        SCOPED_TRACE(type);
        user = QStringLiteral("checksums%1-%2").arg(type).arg(profile);
        setOrderFile({{"0", home + "/data/walk"}});
        FakeShell shell;
        auto enumeration = make(type, &shell);
        enumeration->startEnumeration();
        EXPECT_EQ(enumeration->checksumCreationStatus(), 2);
        EXPECT_TRUE(enumeration->checksumFailure().isEmpty()) << enumeration->checksumFailure().toStdString();
        EXPECT_FALSE(QFileInfo::exists(enumeration->checksumFolderPath()));
        const auto rows = checksumRows();
        ASSERT_EQ(rows.size(), 3);
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash("same content\n", QCryptographicHash::Md5).toHex());
        if (type == 1) {
            EXPECT_EQ(rows.value(first).checksum, digest);
            EXPECT_EQ(rows.value(twin).checksum, digest);
            EXPECT_NE(rows.value(other).checksum, digest);
            EXPECT_EQ(rows.value(first).considered, 0);
        } else {
            // Type 2 records the files' data without their checksums, considered at once.
            EXPECT_EQ(rows.value(first).checksum, "NA");
            EXPECT_EQ(rows.value(first).considered, 1);
        }
        EXPECT_EQ(rows.value(other).status, 1);
        EXPECT_NE(rows.value(first).seekId, rows.value(twin).seekId);
    }
}

TEST_F(DedupChecksumWalk, AStopDuringTheChecksumRunEndsTheWalkWithoutCompletingThePass)
{
    // Large enough that its checksum takes seconds; sparse, so it costs no disk.
    const QString big = touch("stop/big.bin");
    ASSERT_TRUE(QFile::resize(big, 4000000000LL));
    setOrderFile({{"0", home + "/data/stop"}});
    FakeShell shell;
    auto enumeration = make(1, &shell);
    std::thread walk([&] { enumeration->startEnumeration(); });
    const QString input = enumeration->checksumFolderPath() + "input_0.txt";
    for (int i = 0; i < 2000 && !QFileInfo::exists(input); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(QFileInfo::exists(input));
    const auto stopped = std::chrono::steady_clock::now();
    enumeration->stopEnumeration();
    walk.join();
    // A run to the end would read all 4 GB; the stop ends the engine at its next look.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(3));
    EXPECT_EQ(enumeration->checksumCreationStatus(), 1);
    EXPECT_TRUE(checksumRows().isEmpty());
}

// Each batch the walk hands over runs from an input file numbered after the last one: the run of
// the second batch (a file large enough to be stopped in its run) reads input_1.txt.
TEST_F(DedupChecksumWalk, EachBatchOfAWalkRunsFromAnInputFileOfItsOwn)
{
    for (int i = 0; i < 4000; ++i)
        touch(QStringLiteral("numbered/a/f%1").arg(i), "x");
    const QString big = touch("numbered/b/big.bin");
    ASSERT_TRUE(QFile::resize(big, 4000000000LL));
    setOrderFile({{"0", home + "/data/numbered/a"}, {"1", home + "/data/numbered/b"}});
    FakeShell shell;
    auto enumeration = make(1, &shell);
    std::thread walk([&] { enumeration->startEnumeration(); });
    const QString folder = enumeration->checksumFolderPath();
    for (int i = 0; i < 3000 && !QFileInfo::exists(folder + "input_1.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool second = QFileInfo::exists(folder + "input_1.txt");
    enumeration->stopEnumeration();
    walk.join();
    ASSERT_TRUE(second);
    EXPECT_EQ(TestFiles::read(folder + "input_1.txt"), big.toUtf8());
    EXPECT_FALSE(QFileInfo::exists(folder + "input_0.txt"));
    EXPECT_EQ(checksumRows().size(), 4000);
}

namespace {
// Polls until the enumeration's checksum pass has ended, at most a minute.
bool passEnds(const DedupFileEnumeration &enumeration)
{
    for (int i = 0; i < 12000 && enumeration.isChecksumPassRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !enumeration.isChecksumPassRunning();
}
} // namespace

// Rows of a type 2 account that have no checksum yet (changes merged in, items added to the set)
// get their data from the checksum pass. Rows that have theirs, names no input file can carry,
// files gone since they were recorded and, for a backup, rows not to be backed up keep theirs.
TEST_F(DedupChecksumWalk, ThePassFillsTheRowsThatHaveNoChecksum)
{
    const QString walked = touch("pass/walked.txt", "walked\n");
    const QString added = touch("pass-added/added.txt", "added\n");
    const QString synced = touch("pass-added/synced.txt", "synced\n");
    const QString newLine = touch("pass-added/two\nlines.txt", "two\n");
    const QString gone = home + "/data/pass-added/gone.txt";
    for (const bool onlyToBackUp : {false, true}) {
        SCOPED_TRACE(onlyToBackUp);
        user = QStringLiteral("pass%1-%2").arg(int(onlyToBackUp)).arg(profile);
        setOrderFile({{"0", home + "/data/pass"}});
        FakeShell shell;
        auto enumeration = make(2, &shell);
        enumeration->startEnumeration();
        ASSERT_EQ(enumeration->checksumCreationStatus(), 2);
        const ChecksumRow walkedBefore = checksumRows().value(walked);
        ASSERT_EQ(walkedBefore.checksum, "NA");
        ASSERT_TRUE(enumeration->insertFilesDB({added, synced, newLine, gone}, profile, user));
        UserDS::userDsObject()->dbControllerForUser(user, profile)->qbdbq()->inDatabase([&](QBDatabase *db) {
            EXPECT_TRUE(
                db->executeUpdate("UPDATE zpfile SET BACKUP_STATUS = 0 WHERE NAME = ?", "'synced.txt'"));
        });

        ASSERT_TRUE(enumeration->cdpCheckSumCalculation(onlyToBackUp));
        ASSERT_TRUE(passEnds(*enumeration));
        EXPECT_EQ(enumeration->checksumCreationStatus(), 2);
        EXPECT_TRUE(enumeration->checksumFailure().isEmpty()) << enumeration->checksumFailure().toStdString();
        EXPECT_FALSE(
            QFileInfo::exists(QuarvelOperationFolder::runFolderForProfile(profile, user, "CheckSumPass")));

        const auto rows = checksumRows();
        struct Case {
            QString path;
            QString checksum;
            int considered;
        };
        for (const Case &c :
             {Case{walked, "NA", 1}, Case{added, "NA", 1}, Case{newLine, "", 0}, Case{gone, "", 0},
              Case{synced, onlyToBackUp ? "" : "NA", onlyToBackUp ? 0 : 1}}) {
            SCOPED_TRACE(c.path.toStdString());
            ASSERT_TRUE(rows.contains(c.path));
            EXPECT_EQ(rows.value(c.path).checksum, c.checksum);
            EXPECT_EQ(rows.value(c.path).considered, c.considered);
            EXPECT_EQ(rows.value(c.path).seekId.isEmpty(), c.checksum.isEmpty());
        }
        EXPECT_EQ(rows.value(walked).seekId, walkedBefore.seekId);
        EXPECT_EQ(rows.value(added).status, 1);
        // A second pass finds only what no run can fill and leaves it.
        ASSERT_TRUE(enumeration->cdpCheckSumCalculation(false));
        ASSERT_TRUE(passEnds(*enumeration));
        EXPECT_EQ(checksumRows().value(newLine).checksum, "");
    }
}

// Type 1 accounts get their checksums from the walk; a stopped enumeration starts no pass.
TEST_F(DedupChecksumWalk, NoPassForTypeOneAccountsOrAStoppedEnumeration)
{
    const QString file = touch("nopass/a.txt", "a\n");
    for (const int type : {1, 2}) {
        SCOPED_TRACE(type);
        user = QStringLiteral("nopass%1-%2").arg(type).arg(profile);
        auto enumeration = make(type, nullptr);
        ASSERT_TRUE(enumeration->insertFilesDB({file}, profile, user));
        if (type == 2)
            enumeration->stopEnumeration();
        EXPECT_FALSE(enumeration->cdpCheckSumCalculation(false));
        EXPECT_FALSE(enumeration->isChecksumPassRunning());
        EXPECT_EQ(checksumRows().value(file).checksum, "");
    }
}

// Items added to the set of a type 2 account are walked, and the pass started beside the walk then
// fills the rows that had no checksum.
TEST_F(DedupChecksumWalk, ASelectedItemsWalkRunsThePassOnceTheWalkHasEnded)
{
    touch("selected-set/first.txt", "first\n");
    const QString merged = touch("selected-merged/merged.txt", "merged\n");
    const QString item = touch("selected-item/new.txt", "new\n");
    user = QStringLiteral("selected-%1").arg(profile);
    setOrderFile({{"0", home + "/data/selected-set"}});
    FakeShell shell;
    auto enumeration = make(2, &shell);
    enumeration->startEnumeration();
    ASSERT_TRUE(enumeration->insertFilesDB({merged}, profile, user));

    enumeration->startEnumerationForSelectedFoldersOrFiles({home + "/data/selected-item"});
    ASSERT_TRUE(passEnds(*enumeration));
    const auto rows = checksumRows();
    EXPECT_EQ(rows.value(merged).checksum, "NA");
    EXPECT_EQ(rows.value(item).checksum, "NA");
    EXPECT_EQ(enumeration->checksumCreationStatus(), 2);
    EXPECT_TRUE(enumeration->checksumFailure().isEmpty()) << enumeration->checksumFailure().toStdString();
}

// Flows switched off in the dedup-status file while rows wait for the pass: the pass runs no engine,
// stops the enumeration and has the application refresh its view; the rows keep waiting.
TEST_F(DedupChecksumWalk, ThePassStopsTheEnumerationWhenTheDedupStatusSwitchesFlowsOff)
{
    touch("pass-off-set/walked.txt", "walked\n");
    const QString waiting = touch("pass-off/waiting.txt", "waiting\n");
    user = QStringLiteral("passoff-%1").arg(profile);
    setOrderFile({{"0", home + "/data/pass-off-set"}});
    FakeShell shell;
    shell.statusFile = home + "/pass-off-status.plist";
    auto enumeration = make(2, &shell);
    enumeration->startEnumeration();
    ASSERT_TRUE(enumeration->insertFilesDB({waiting}, profile, user));
    ASSERT_TRUE(PropertyList::write(shell.statusFile, QVariantMap{{"EnumerationStatus", "0"}}));

    ASSERT_TRUE(enumeration->cdpCheckSumCalculation(false));
    ASSERT_TRUE(passEnds(*enumeration));
    EXPECT_TRUE(enumeration->isStopped());
    const QList<QVariantMap> refresh = shell.ofType("refreshView");
    ASSERT_EQ(refresh.size(), 1);
    EXPECT_EQ(refresh[0].value("data").toMap().value("UserName").toString(), user);
    EXPECT_EQ(checksumRows().value(waiting).checksum, "");
}

// ---- Continuous protection: change records into the backup-state database ----

namespace {

QVariantMap change(const QString &type, const QString &path, const QString &newPath = {}, bool folder = false)
{
    QVariantMap data{{"filePath", path}, {"LMD", "01-02-2025 10:00:00"}, {"fileSize", 7}, {"isFolder", folder}};
    if (!newPath.isEmpty())
        data.insert("newPath", newPath);
    return {{"Type", type}, {"data", data}};
}

// Change records into the journal, as the changes of a running backup go.
bool recordDuringBackup(DataBaseController &database, const QString &profile,
                        const QList<QVariantMap> &records)
{
    QVariantList entries;
    for (const QVariantMap &record : records) {
        QVariantMap data = record.value("data").toMap();
        data.insert("Type", record.value("Type"));
        entries.append(data);
    }
    return database.updateCDPChangesDuringBackupWithDetailsForProfileNameForBackupType(entries, profile,
                                                                                       "Online");
}

void writeContinuousSettings(const QString &user, const QString &profile, int enabled, int frequency)
{
    // The profile's own file.
    const QString path = ProfileAccountFiles::path("CDPFilePath", profile, user);
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"Enabled", enabled}, {"Frequency", frequency}, {"Username", user}}));
}

// update type -> journal path -> new name, for every type.
QMap<int, QMap<QString, QString>> journal(const QString &user, const QString &profile)
{
    QMap<int, QMap<QString, QString>> found;
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    for (int type = 0; type <= 4 && database; ++type)
        for (const QVariant &row : database->fetchCdp_tempDataForUpdateType(type, profile, "Online"))
            found[type].insert(row.toMap().value("PATH").toString(), row.toMap().value("UPDATED_NAME").toString());
    return found;
}

} // namespace

// While an online backup runs every change goes to the journal under its update type: a new name
// in the same folder is 1 (folders too), another folder with or without a new name is 2. A
// network-drive backup does not hold the changes back.
TEST_F(DedupFileEnumerationTest, ChangesDuringAnOnlineBackupGoToTheJournalByUpdateType)
{
    const QString d = home + "/data/j";
    auto enumeration = make(2);
    enumeration->setChecksumCreationStatus(2);
    const QString newLineNames = enumeration->newLineFilesListPath();
    QDir().mkpath(QFileInfo(newLineNames).absolutePath());
    ASSERT_TRUE(PropertyList::write(newLineNames, QVariantMap{{"OnlineNewlineFilesList", QVariantList()}}));
    {
        RunningBackup backup(user, profile);
        for (const QVariantMap &record :
             {change("Rename", d + "/x.txt", d + "/y.txt"), change("Rename", d + "/m.txt", d + "/sub/m.txt"),
              change("Rename", d + "/p.txt", d + "/sub/q.txt"), change("Rename", d + "/f", d + "/g", true),
              change("Content_Modified", d + "/c.txt"), change("Delete", d + "/gone.txt"),
              change("Creation", d + "/n.txt"), change("Creation", d + "/two\nlines")})
            enumeration->updateCDP(record);
        enumeration->CDP();
    }
    const auto journalRows = journal(user, profile);
    EXPECT_EQ(journalRows.value(1), (QMap<QString, QString>{{d + "/x.txt", d + "/y.txt"}, {d + "/f/", d + "/g/"}}));
    EXPECT_EQ(journalRows.value(2), (QMap<QString, QString>{{d + "/m.txt", d + "/sub/m.txt"}, {d + "/p.txt", d + "/sub/q.txt"}}));
    EXPECT_EQ(journalRows.value(3).keys(), QStringList{d + "/c.txt"});
    EXPECT_EQ(journalRows.value(4).keys(), QStringList{d + "/gone.txt"});
    EXPECT_EQ(journalRows.value(0).keys(), QStringList({d + "/n.txt", d + "/two\nlines"}));
    EXPECT_TRUE(PropertyList::readDictionary(newLineNames)
                    .value("OnlineNewlineFilesList")
                    .toStringList()
                    .contains(d + "/two\nlines"));
    EXPECT_TRUE(enumeration->cdpChanges().isEmpty());

    // A network-drive backup is not busy for the online set: the change is merged at once.
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    database->removeCdpAllTempRecordsForProfileName(profile, "Online");
    {
        RunningBackup networkDrive(user, profile, 1);
        enumeration->updateCDP(change("Creation", d + "/later.txt"));
        enumeration->CDP();
    }
    database->checkCDPChangesAvailablity(profile, "Online"); // waits for the queued merge
    EXPECT_TRUE(journal(user, profile).isEmpty());
    EXPECT_TRUE(rows().contains(d + "/later.txt"));
}

// After the backup the journal is replayed type by type and emptied: a rename moves the row, a
// deletion removes it, a content change of a file the database did not know creates it first.
TEST_F(DedupFileEnumerationTest, JournalReplayMergesEveryTypeAndEmptiesTheJournal)
{
    const QString d = home + "/data/r";
    FakeShell shell;
    auto enumeration = make(2, &shell);
    enumeration->setChecksumCreationStatus(2);
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    ASSERT_TRUE(enumeration->insertFilesDB({d + "/old.txt", d + "/gone.txt"}, profile, user));
    ASSERT_TRUE(recordDuringBackup(*database, profile,
                                   {change("Rename", d + "/old.txt", d + "/new.txt"),
                                    change("Delete", d + "/gone.txt"),
                                    change("Content_Modified", d + "/fresh.txt")}));

    enumeration->performCDPOperationOnBackupOrEnumerationCompletion();
    database->checkCDPChangesAvailablity(profile, "Online"); // waits for the queued merges
    const auto found = rows();
    EXPECT_EQ(QSet<QString>(found.keyBegin(), found.keyEnd()),
              QSet<QString>({d + "/new.txt", d + "/fresh.txt"}));
    // The changed file's row carries the date and size of the change, as the journal kept them.
    EXPECT_EQ(found.value(d + "/fresh.txt").lmd, "01-02-2025 10:00:00");
    EXPECT_EQ(found.value(d + "/fresh.txt").size, 7);
    EXPECT_TRUE(journal(user, profile).isEmpty());
    EXPECT_TRUE(enumeration->shouldStartChecksumCalculationAfterCDP());
    EXPECT_EQ(shell.timerRequests.size(), 1);
}

// A file the set holds is replaced during a backup: by another file renamed onto it, or as an
// editor saves or a log is rotated. After the replay that file is to be backed up again with the
// change's date and size and no old checksum; a temporary name leaves no row, a moved-away file
// keeps its new name.
TEST_F(DedupFileEnumerationTest, JournalReplayOfAFileReplacedDuringABackupMarksItForBackup)
{
    const QString d = home + "/data/save";
    FakeShell shell;
    auto enumeration = make(2, &shell);
    enumeration->setChecksumCreationStatus(2);
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    ASSERT_TRUE(enumeration->insertFilesDB({d + "/doc.txt"}, profile, user));
    const struct {
        const char *name;
        QList<QVariantMap> records;
        QString alsoKept; // a file the case leaves beside the replaced one
    } cases[] = {
        {"through a temporary name",
         {change("Creation", d + "/doc.txt.tmp"), change("Rename", d + "/doc.txt.tmp", d + "/doc.txt")},
         {}},
        {"deleted and written anew", {change("Delete", d + "/doc.txt"), change("Creation", d + "/doc.txt")}, {}},
        {"moved aside, written anew, the old one deleted",
         {change("Rename", d + "/doc.txt", d + "/doc.txt~"), change("Creation", d + "/doc.txt"),
          change("Delete", d + "/doc.txt~")},
         {}},
        {"moved aside and written anew, as a log is rotated",
         {change("Rename", d + "/doc.txt", d + "/doc.txt.1"), change("Creation", d + "/doc.txt")},
         d + "/doc.txt.1"},
        {"another file renamed onto it", {change("Rename", d + "/draft.txt", d + "/doc.txt")}, {}},
        {"deleted, then another file renamed onto it",
         {change("Delete", d + "/doc.txt"), change("Rename", d + "/draft.txt", d + "/doc.txt")},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A second file the set holds, which the last case renames onto the first.
        ASSERT_TRUE(enumeration->insertFilesDB({d + "/draft.txt"}, profile, user));
        database->qbdbq()->inDatabase([](QBDatabase *db) {
            db->executeUpdate("DELETE FROM zpfile WHERE NAME NOT IN ('''doc.txt''', '''draft.txt''')");
            db->executeUpdate("UPDATE zpfile SET BACKUP_STATUS = 0, HASH_VALUE = 'old', FILE_LMD = ''");
        });
        ASSERT_TRUE(recordDuringBackup(*database, profile, c.records));

        enumeration->performCDPOperationOnBackupOrEnumerationCompletion();
        database->checkCDPChangesAvailablity(profile, "Online"); // waits for the queued merges
        auto found = rows();
        found.remove(d + "/draft.txt"); // untouched but by the last case
        EXPECT_EQ(found.contains(c.alsoKept), !c.alsoKept.isEmpty());
        found.remove(c.alsoKept);
        ASSERT_EQ(found.keys(), QStringList{d + "/doc.txt"});
        EXPECT_EQ(found.value(d + "/doc.txt").lmd, "01-02-2025 10:00:00");
        EXPECT_EQ(found.value(d + "/doc.txt").size, 7);
        QVariantMap row;
        database->qbdbq()->inDatabase([&](QBDatabase *db) {
            auto rs =
                db->executeQuery("SELECT BACKUP_STATUS, HASH_VALUE FROM zpfile WHERE NAME = ?", "'doc.txt'");
            if (rs && rs->next())
                row = rs->resultDictionary();
        });
        EXPECT_EQ(row.value("BACKUP_STATUS").toInt(), 1);
        EXPECT_EQ(row.value("HASH_VALUE").toString(), "");
    }
}

// Only a batch with a file change that is not a deletion arms the continuous backup.
TEST_F(DedupFileEnumerationTest, OnlyABatchWithAFileChangeBesideDeletionsArmsTheBackup)
{
    const QString d = home + "/data/arm";
    const struct {
        const char *name;
        QList<QVariantMap> records;
        int armed;
    } cases[] = {
        {"deletions only", {change("Delete", d + "/a.txt"), change("Delete", d + "/b")}, 0},
        {"folder creations only", {change("Creation", d + "/folder", {}, true)}, 0},
        {"a file created", {change("Delete", d + "/a.txt"), change("Creation", d + "/c.txt")}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell;
        auto enumeration = make(2, &shell);
        enumeration->setChecksumCreationStatus(2);
        for (const QVariantMap &record : c.records)
            enumeration->updateCDP(record);
        enumeration->CDP();
        EXPECT_EQ(shell.timerRequests.size(), c.armed);
        if (c.armed) {
            EXPECT_TRUE(shell.timerRequests.value(0).value("isCDP").toBool());
        }
    }
}

TEST(ContinuousProtectionFolders, FoldersRenamedMeanwhileMapToTheirNewNames)
{
    const DedupFileEnumeration::RenameSequence sequence{{"/d/A", "/d/B"}, {"/d/B/c", "/d/B/e"}};
    const struct {
        const char *path;
        const char *expected;
    } cases[] = {
        {"/d/A", "/d/B"},           // the folder itself
        {"/d/A/x", "/d/B/x"},       // below it
        {"/d/A/c/y", "/d/B/e/y"},   // both renames, one after the other
        {"/d/AB/x", "/d/AB/x"},     // a name that only begins the same
        {"/d/A/d/A/z", "/d/B/d/A/z"}, // the same text further down is another folder
        {"/other", "/other"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DedupFileEnumeration::getNewFolderNameWithOldName(c.path, sequence), QString(c.expected)) << c.path;
}

// A type 1 account merges through the checksum engine: a created file gets its checksum and waits
// for the continuous backup, ".DS_Store" never reaches the engine, a rename moves the row and keeps
// it marked, and each merge that marked a row asks the shell for the backup.
TEST_F(DedupChecksumWalk, TypeOneChangesGetChecksumsAndAskForTheContinuousBackup)
{
    // The profile's home is shared with the other tests of this account: a folder and an account of its own.
    static int run = 0;
    const QString folder = QStringLiteral("cdp1-%1").arg(++run);
    user = folder + QStringLiteral("-") + profile;
    ASSERT_NO_FATAL_FAILURE(writeContinuousSettings(user, profile, 1, 1));
    const QString created = touch(folder + "/new.txt", "new content\n");
    const QString finder = touch(folder + "/.DS_Store", "x");
    FakeShell shell;
    auto enumeration = make(1, &shell);
    enumeration->setChecksumCreationStatus(2);
    enumeration->updateCDP(change("Creation", created));
    enumeration->updateCDP(change("Creation", finder));
    enumeration->CDP();
    DedupFileEnumerationTestAccess::waitForCDPMerges(*enumeration);

    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    auto rows = checksumRows();
    EXPECT_EQ(rows.keys(), QStringList{created});
    EXPECT_EQ(rows.value(created).checksum,
              QString::fromLatin1(QCryptographicHash::hash("new content\n", QCryptographicHash::Md5).toHex()));
    EXPECT_TRUE(database->checkCDPChangesAvailablity(profile, "Online"));
    EXPECT_EQ(shell.cdpRequests, QStringList{user + "|" + profile + "|0"});

    const QString renamed = home + "/data/" + folder + "/renamed.txt";
    ASSERT_TRUE(QFile::rename(created, renamed));
    enumeration->updateCDP(change("Rename", created, renamed));
    enumeration->CDP();
    DedupFileEnumerationTestAccess::waitForCDPMerges(*enumeration);
    rows = checksumRows();
    EXPECT_EQ(rows.keys(), QStringList{renamed});
    EXPECT_FALSE(rows.value(renamed).seekId.isEmpty());
    EXPECT_EQ(shell.cdpRequests.size(), 2);
}

// The paged sync check through the databases: rows whose checksum and full-path seek id the
// downloaded account mirror holds become backed up; a row held under another path does not.
TEST_F(DedupFileEnumerationTest, PagedSyncCheckMarksTheRowsTheAccountMirrorHolds)
{
    user = QStringLiteral("paged-%1").arg(profile);
    const QString held = touch("paged/held.txt", "held\n");
    const QString moved = touch("paged/moved.txt", "moved\n");
    const QString fresh = touch("paged/fresh.txt", "fresh\n");
    auto enumeration = make(1, nullptr);
    ASSERT_TRUE(enumeration->insertFilesDB({held, moved, fresh}, profile, user));
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    ASSERT_NE(database, nullptr);
    database->qbdbq()->inDatabase([&](QBDatabase *db) {
        EXPECT_TRUE(db->executeUpdate("UPDATE zpfile SET HASH_VALUE = substr(NAME, 2, 4), FULLPATHSEEK_ID = NAME, "
                                      "BACKUP_STATUS = 1, CONSIDERED = 0"));
    });
    const QString mirrorFolder =
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDB_NEW_DEDUP")), {user});
    QDir().mkpath(mirrorFolder);
    {
        QBDatabase mirror(StandardPath::standardize(mirrorFolder + "/" + user + "_account.zp"));
        ASSERT_TRUE(mirror.openWithOutKey());
        ASSERT_TRUE(mirror.executeUpdate("CREATE TABLE zpfile (HASH_VALUE text, FULLPATHSEEK_ID text)"));
        ASSERT_TRUE(mirror.executeUpdate("INSERT INTO zpfile VALUES ('held', '''held.txt''')"));
        ASSERT_TRUE(mirror.executeUpdate("INSERT INTO zpfile VALUES ('move', 'elsewhere')"));
        mirror.close();
    }
    ASSERT_TRUE(ZPUtility::isAccountDBDownloadedForUser(user));

    DedavirOrodCheckDedup check(user, profile);
    check.setTimings({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    check.fetchRecordsFromDBAndDoSyncCheckDedup();
    QMap<QString, int> status;
    database->qbdbq()->inDatabase([&](QBDatabase *db) {
        auto rs = db->executeQuery("SELECT NAME, BACKUP_STATUS, CONSIDERED FROM zpfile");
        while (rs && rs->next())
            status.insert(rs->stringForColumnIndex(0), rs->intForColumnIndex(1) * 10 + rs->intForColumnIndex(2));
    });
    EXPECT_EQ(status.value("'held.txt'"), 1); // in sync and considered
    EXPECT_EQ(status.value("'moved.txt'"), 10);
    EXPECT_EQ(status.value("'fresh.txt'"), 10);
    EXPECT_FALSE(check.didSyncCompletedForBatch(check.rowOffset()));
    EXPECT_TRUE(check.didSyncCompletedForBatch(check.rowOffset() - 1));
}
