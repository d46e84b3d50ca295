// The older job path end to end: "BackupRestore" Start requests from a windowed application's link
// back a folder up through two stand-in engines sharing the batches and restore it byte for byte;
// a stop in the middle of a run ends the job with the cancel texts and leaves no secret behind.
#include "tests/engine/operations/QuarvelOperationLogsControllerTestAccess.h"
#include "tests/engine/operations/OperationsTestSupport.h"

#include "tests/support/FileTree.h"
#include "tests/support/LinkTestClient.h"
#include "tests/support/RsyncDaemon.h"
#include "standins/service/ServiceFileStore.h"

#include "common/categories/ZephaneExtension.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/database/DataBaseController.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyStartPush.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "engine/operations/QuarvelTimeMachineEntries.h"
#include "engine/shell/DriverShellServices.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/LegacyJobMessages.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <mutex>

#include <gtest/gtest.h>

namespace {

struct LegacyJobsEndToEnd : testing::Test {
    OperationWorld w{true};
    ZazivurAvevezController controller;
    LinkTestClient link;
    QString tree;
    std::shared_ptr<void> plainAgain;

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.writeSignIn();
        ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
        tree = w.home() + QStringLiteral("/Documents/project");
        controller.setPartsInstaller(installEngineParts);
        controller.awakeFromNib();
        ASSERT_NE(controller.listeningPort(), 0);
        ASSERT_TRUE(link.connectToEngine(controller.listeningPort()));
        link.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
        ASSERT_TRUE(spinUntil([&] { return UserDS::userDsObject()->socketOnProfile(w.profile) != nullptr; }));
    }

    // The registry's listing manager of the account name outlives the test, with this world's
    // folders and account kind: the next test in this process gets a new one.
    void TearDown() override { UserDS::userDsObject()->removeDBManagerForUser(w.user); }

    // The registry's account type outlives the test: the guard makes the next world's account a
    // plain one again.
    std::shared_ptr<void> accountTypeFor(AccountType type)
    {
        const auto set = [this](AccountType t) {
            UserDS::userDsObject()->setShouldUpdateDedupType(true);
            UserDS::userDsObject()->setUserType(t, w.user);
            UserDS::userDsObject()->setShouldUpdateDedupType(false);
        };
        set(type);
        return std::shared_ptr<void>(nullptr, [set](void *) { set(AccountType::Plain); });
    }

    void setSignIn(const QString &key, const QVariant &value)
    {
        QVariantMap details = PropertyList::readDictionary(w.profilePath("LoginDetailsFilePath"));
        details.insert(key, value);
        ASSERT_TRUE(PropertyList::write(w.profilePath("LoginDetailsFilePath"), details));
    }

    void setRestorePath(const QString &destination)
    {
        QDir().mkpath(w.profilePath("UserFolder"));
        QFile pathFile(w.profilePath("UserFolder") + "/RestorePath");
        ASSERT_TRUE(pathFile.open(QIODevice::WriteOnly));
        pathFile.write(destination.toUtf8());
    }

    void write(const QString &relative, const QByteArray &bytes)
    {
        const QString path = tree + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Starts a job of this profile; `more` adds the job type's own keys.
    void start(const QString &jobType, const QVariantMap &more = {})
    {
        QVariantMap message{{"State", "Start"}, {"JobType", jobType}, {"UserName", w.user}, {"Profile", w.profile}};
        message.insert(more);
        link.send("BackupRestore", message);
    }

    // Restores one folder of the account (as the restore set names it) into `destination` and
    // waits for the job's end.
    void restoreFolder(const QString &entry, const QString &destination)
    {
        ASSERT_TRUE(PropertyList::write(w.profilePath("RestoreSetSizePath"),
                                        QVariantList{QVariantMap{{"FileName", entry}, {"FileType", "Folder"}}}));
        setRestorePath(destination);
        link.clear();
        start("IntRestore");
        ASSERT_TRUE(waitForEnd("IntRestore")) << daemonTrace().right(4000).toStdString();
    }

    // The account becomes a dedup one of the service's `serviceType` and the registry's `type`,
    // its device "0000dev-carol0000"; the next test's account is a plain one again.
    void dedupAccount(int serviceType, AccountType type)
    {
        w.h.createAccount(w.user, QStringLiteral("pw"), serviceType);
        plainAgain = accountTypeFor(type);
        setSignIn("EncType", "DEFAULT");
        ASSERT_TRUE(PropertyList::write(w.accountPath("DeviceInfoPath"),
                                        QVariantMap{{"device_id", "0000dev-carol0000"}, {"server_root", "root9"}}));
    }

    // The walk of a dedup account takes its set from the order file.
    void writeDedupOrder()
    {
        ASSERT_TRUE(PropertyList::write(w.home() + "/.local/share/Quarvel/" + w.user + "/DedupBackupsetOrder.plist",
                                        QVariantMap{{"0", tree}}));
    }

    // The states of the job's "Progress" messages, "InProgress" left out.
    QStringList states(const QString &operation)
    {
        QStringList out;
        for (const QVariantMap &m : link.messages())
            if (m.value("type") == "Progress" && m.value("operation") == operation && m.value("State") != "InProgress")
                out << m.value("State").toString();
        return out;
    }
    QVariantMap last(const QString &operation)
    {
        QVariantMap found;
        for (const QVariantMap &m : link.messages())
            if (m.value("type") == "Progress" && m.value("operation") == operation)
                found = m;
        return found;
    }
    // Every "InProgress" message of the operation shows the share its own cumulative size is of
    // `total`, rounded, and there is at least one.
    ::testing::AssertionResult percentagesMatchTheirBytes(const QString &operation, qint64 total)
    {
        int heard = 0;
        for (const QVariantMap &m : link.messages()) {
            if (m.value("type") != "Progress" || m.value("operation") != operation || m.value("State") != "InProgress")
                continue;
            const QVariantMap data = m.value("data").toMap();
            const int percentage = data.value("RemotePercentage").toInt();
            const double done = data.value("RemoteCumulativeSize").toDouble();
            ++heard;
            if (data.value("RemoteTotalSize").toLongLong() != total || done < 0 || done > double(total) ||
                percentage < 0 || percentage > 100 || std::abs(done * 100.0 / double(total) - percentage) > 1.0)
                return ::testing::AssertionFailure()
                       << "message " << heard << ": " << percentage << " % for " << done << " of "
                       << data.value("RemoteTotalSize").toString().toStdString() << " bytes (the set has " << total << ")";
        }
        if (heard == 0)
            return ::testing::AssertionFailure() << "no progress heard";
        return ::testing::AssertionSuccess();
    }
    // The session logs the keeper uploaded to the account's log folder: file name -> text.
    QMap<QString, QString> uploadedSessionLogs()
    {
        QMap<QString, QString> logs;
        ServiceFileStore store(w.h.store());
        for (const ServiceBucket::Entry &entry : store.bucket(w.user, "home").list("/", true, false)) {
            if (!entry.path.startsWith("/backup_restore_logs_do_not_delete/") || !entry.path.contains("/log/"))
                continue;
            if (const std::optional<QByteArray> content = store.blobs().contentOf(entry.latest().blob))
                logs.insert(QFileInfo(entry.path).fileName(), QString::fromUtf8(*content));
        }
        return logs;
    }
    // The job's byte total as each "InProgress" message names it.
    QStringList listedTotals(const QString &operation)
    {
        QStringList out;
        for (const QVariantMap &m : link.messages())
            if (m.value("type") == "Progress" && m.value("operation") == operation && m.value("State") == "InProgress")
                out << m.value("data").toMap().value("RemoteTotalSize").toString();
        return out;
    }
    bool ended(const QString &operation)
    {
        // Only an end state ends the job: "SizeCalculated" and "BandwidthChanged" come between.
        static const QStringList ends{"Success", "FailWithError", "Cancel", "FailWithOverQuota"};
        const QStringList s = states(operation);
        return !s.isEmpty() && ends.contains(s.last());
    }
    bool waitForEnd(const QString &operation)
    {
        return spinUntil([&] { return ended(operation) && !UserDS::userDsObject()->doesOperation(operation, w.user); },
                         240000);
    }

    QString daemonTrace() const
    {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("--"), true);
        QFile file(w.world.bundle.pathForKey("DaemonTraceFilePath"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString scheduleTrace() const
    {
        ZPBackupProgressLogger::progressLogger()->logScheduleTrace(QStringLiteral("--"), true);
        QFile file(w.world.bundle.pathForKey("ScheduleTraceFilePath"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The walk's own trace.
    QString dedupTrace() const
    {
        ZPBackupProgressLogger::progressLogger()->logDedupTrace(QStringLiteral("--"), true);
        QFile file(w.world.bundle.pathForKey("DeduplicationTraceFilePath"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Files left in the engines' secret folders.
    QStringList secretFiles() const
    {
        const QString parent =
            StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineOperationSecretFolderPath")));
        QStringList files;
        QDirIterator it(parent, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    int storedFiles() const
    {
        ServiceFileStore store(w.h.store());
        int count = 0;
        for (const ServiceBucket::Entry &entry : store.bucket(w.user, "home").list("/", true, false))
            if (entry.path.startsWith(QLatin1Char('/') + w.computer + tree + QLatin1Char('/')))
                ++count;
        return count;
    }

    // The newest session log of the kind ("Backup", "Restore") and its summary, as one text each.
    QPair<QString, QString> sessionLog(const QString &kind) const
    {
        QDir folder(w.profilePath("SessionLogsNewFolderPath") + QLatin1Char('/') + kind);
        const QStringList logs = folder.entryList({"?\?-?\?-???\?-?\?-?\?-??"}, QDir::Files, QDir::Name);
        if (logs.isEmpty())
            return {};
        const auto read = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QString path = folder.filePath(logs.last());
        return {read(path), read(path + ".summary")};
    }

    // The day files of session records below the home and the bundle, as one text.
    QString dayRecords() const
    {
        QString all;
        for (const QString &root : {w.home(), w.root()}) {
            QDirIterator it(root, {"?\?-?\?-????.xml"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                if (file.open(QIODevice::ReadOnly))
                    all += QString::fromUtf8(file.readAll());
            }
        }
        return all;
    }

    // Why the rsync account's jobs cannot run here; empty when they can.
    static QString rsyncMissing()
    {
        if (QStandardPaths::findExecutable("rsync").isEmpty())
            return "rsync is not installed (scripts/setup installs it)";
        if (!QFileInfo(buildBinary(QStringLiteral("qvornutil"))).isExecutable())
            return "the stand-in transfer engine is not built (cmake --build build --target qvornutil)";
        return {};
    }

    // The account becomes one of the rsync kind whose engines reach Debian's daemon on the plain
    // port: its module, and read-only snapshot modules (name to folder).
    void rsyncAccount(RsyncDaemon &daemon, const QString &module, const QMap<QString, QString> &snapshots = {})
    {
        // The account's "Mac" folder is there from the account's making, as on the service: the
        // first backup's two engines would otherwise race to make it, and rsync fails the loser.
        QDir().mkpath(module + "/Mac");
        RsyncDaemon::Options options = RsyncDaemon::Options::writable();
        options.otherModules = snapshots;
        ASSERT_TRUE(daemon.start(QStandardPaths::findExecutable("rsync"), w.root() + "/rsyncd", module, options))
            << daemon.errorText().toStdString();
        QVariantMap table = PropertyList::readDictionary(w.world.bundle.bundlePath() + "/Localizable.plist");
        table.insert("NonSSLPort", QString("--port=%1").arg(daemon.port()));
        table.insert("ExecuterPathRsync", buildBinary(QStringLiteral("qvornutil")));
        ASSERT_TRUE(PropertyList::write(w.world.bundle.bundlePath() + "/Localizable.plist", table));
        reloadZPLocalizedStringTable();
        // The plain port: the SSL tunnel has tests of its own.
        ASSERT_TRUE(PropertyList::write(w.world.bundle.pathForKey("DeamonPreferencePath"), QVariantMap{{"SKeyL", false}}));
        setSignIn("isVorn", false);
        setSignIn("QuarvelUsername", w.user);
        setSignIn("Password", encryptedString("pw"));
        setSignIn("EncType", "DEFAULT");
    }

    // The file paths of the account's online listing: its journals and what the listing's merge
    // took from them into its database, sorted.
    QStringList listingRows() const
    {
        const QString folder = QDir::cleanPath(
            ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBFolder")), {w.user}));
        QStringList rows;
        const auto read = [&rows](const QString &path, const QString &table) {
            QBDatabase database(path);
            if (!database.openWithOutKey())
                return;
            auto rs = database.executeQuery(QStringLiteral("SELECT FILEPATH FROM %1").arg(table));
            while (rs && rs->next())
                rows << rs->stringForColumnIndex(0);
            if (rs)
                rs->close();
            database.close();
        };
        for (const QString &name : QDir(folder).entryList({QStringLiteral("*.zpt")}, QDir::Files))
            read(folder + QLatin1Char('/') + name, QStringLiteral("FILE_TABLE_TEMP"));
        if (QFileInfo::exists(folder + QLatin1Char('/') + w.user + QStringLiteral(".zp")))
            read(folder + QLatin1Char('/') + w.user + QStringLiteral(".zp"), QStringLiteral("FILE_TABLE"));
        rows.sort();
        rows.removeDuplicates();
        return rows;
    }

    static QMap<QString, QByteArray> contents(const QString &folder)
    {
        return FileTree::below(folder, [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        });
    }
};

} // namespace

TEST_F(LegacyJobsEndToEnd, AFolderIsBackedUpThroughTwoEnginesAndRestoredByteForByte)
{
    setSignIn("EncType", "DEFAULT");
    // More files than one batch holds: the second engine takes the second batch.
    for (int i = 0; i < 1000; ++i)
        write(QStringLiteral("d%1/file %2.txt").arg(i % 7).arg(i), QByteArray("line ").repeated(1 + i % 13));
    write(QStringLiteral("big.bin"), QByteArray(700 * 1024, 'x'));
    write(QStringLiteral("empty"), QByteArray());
    w.writeBackupSet({tree});

    qint64 bytes = 700 * 1024;
    for (int i = 0; i < 1000; ++i)
        bytes += 5 * (1 + i % 13);
    // The job's "InProgress" records go to the console user's application only.
    qputenv(ConsoleUser::kOverrideVariable, w.profile.toUtf8());
    const std::shared_ptr<void> noConsoleUser(nullptr, [](void *) { qunsetenv(ConsoleUser::kOverrideVariable); });

    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntBackup"), (QStringList{"Start", "SizeCalculated", "BandwidthChanged", "Success"}));
    // The percentage is measured against the walked files' bytes from the first record on.
    const QStringList backupTotals = listedTotals("IntBackup");
    ASSERT_FALSE(backupTotals.isEmpty());
    EXPECT_EQ(backupTotals.first(), QString::number(bytes));
    EXPECT_EQ(backupTotals.count(QString::number(bytes)), backupTotals.size());
    // Messages are sent at most every 0.25 s, so a fast run may be heard only at its start: how far
    // the bar got is not checked, only that each message's share is its own bytes done over the
    // set's, within 0-100 %.
    EXPECT_TRUE(percentagesMatchTheirBytes("IntBackup", bytes));
    for (const QVariantMap &m : link.messages())
        if (m.value("State") == "BandwidthChanged") {
            EXPECT_EQ(m.value("data").toList(), (QVariantList{"BandwidthThrottleKey", "100"})) << "the value in force";
        }
    const QVariantMap end = last("IntBackup").value("data").toMap();
    EXPECT_EQ(end.value("ErrorString").toString(), "");
    EXPECT_EQ(storedFiles(), 1002);
    const QString trace = daemonTrace();
    EXPECT_TRUE(trace.contains("Engine 1: ")) << "engine one ran";
    EXPECT_TRUE(trace.contains("Engine 2: ")) << "engine two took a batch";
    EXPECT_FALSE(trace.contains("--password-file=")) << "no secret path in the trace";
    EXPECT_TRUE(secretFiles().isEmpty()) << secretFiles().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(QuarvelTimeMachineEntries::workingFolder(w.user)).isDir())
        << "the Time Machine attributes step ran after the transfer";
    const auto [backupLog, backupSummary] = sessionLog("Backup");
    EXPECT_TRUE(backupLog.contains("Username: " + w.user));
    EXPECT_TRUE(backupLog.contains("Backup location: '/" + w.computer + "'"));
    EXPECT_TRUE(backupLog.contains("\nBackup set content:\n" + tree));
    EXPECT_TRUE(backupLog.contains("File: " + tree + "/big.bin File size: "));
    EXPECT_TRUE(backupLog.contains("Backed up successfully"));
    EXPECT_TRUE(backupSummary.startsWith("Files considered for backup: 1002\n"
                                         "Files already present in your account: 0\n"
                                         "Files backed up now: 1002, Size: "))
        << backupSummary.toStdString();

    // The folder comes back below the restore location with its tree.
    const QString destination = w.home() + QStringLiteral("/Restored");
    ASSERT_NO_FATAL_FAILURE(restoreFolder(QLatin1Char('/') + w.computer + tree, destination));
    EXPECT_EQ(states("IntRestore"), (QStringList{"Start", "SizeCalculated", "Success"}));
    const QMap<QString, QByteArray> original = contents(tree);
    ASSERT_EQ(original.size(), 1002);
    EXPECT_TRUE(contents(destination + "/project") == original) << "restored byte for byte";
    const QStringList restoreTotals = listedTotals("IntRestore");
    ASSERT_FALSE(restoreTotals.isEmpty());
    EXPECT_EQ(restoreTotals.first(), QString::number(bytes)) << "the sizes the search found";
    const QString records = dayRecords();
    EXPECT_TRUE(records.contains("<files>1002</files>")) << "the job's own counts: " << records.right(3000).toStdString()
                                                         << daemonTrace().right(6000).toStdString();
    EXPECT_TRUE(records.contains("<optype>1</optype>"));
    EXPECT_TRUE(records.contains("<optype>3</optype>"));
    const auto [restoreLog, restoreSummary] = sessionLog("Restore");
    EXPECT_TRUE(restoreLog.contains("Restore location: '" + destination + "'"));
    EXPECT_TRUE(restoreLog.contains("Restored successfully"));
    EXPECT_TRUE(restoreSummary.startsWith("Files considered for restore: 1002\n")) << restoreSummary.toStdString();
    // The restore's operation messages go up to the account's log folder with its record, which
    // names them.
    QString restoreKeeper;
    QString restoreKeeperName;
    const bool uploaded = spinUntil([&] {
        const QMap<QString, QString> logs = uploadedSessionLogs();
        for (auto it = logs.cbegin(); it != logs.cend(); ++it)
            if (it.value().contains("Restore set content:")) {
                restoreKeeper = it.value();
                restoreKeeperName = it.key();
            }
        return !restoreKeeper.isEmpty();
    }, 60000);
    ASSERT_TRUE(uploaded) << daemonTrace().right(4000).toStdString();
    EXPECT_TRUE(records.contains("<lpath><![CDATA[" + restoreKeeperName + "]]></lpath>"))
        << records.right(3000).toStdString();
    EXPECT_TRUE(restoreKeeper.contains("Restored successfully,")) << restoreKeeper.toStdString();
    EXPECT_TRUE(restoreKeeper.contains("Files considered for restore :1002\n")) << restoreKeeper.toStdString();
    EXPECT_TRUE(restoreKeeper.contains("Files restored now :1002")) << restoreKeeper.toStdString();
    EXPECT_TRUE(secretFiles().isEmpty());
}

// The account's exclusion rules hold for a set the job walks itself (no database feed, as an
// rsync account's) and for one fed from the file-state database: an excluded folder is not sent,
// and the session summary says that something was left out.
class LegacyJobsExclusion : public LegacyJobsEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(LegacyJobsExclusion, AnExcludedFolderStaysBehindAndTheSessionSaysSo)
{
    const bool fed = GetParam();
    setSignIn("EncType", "DEFAULT");
    if (!fed) {
        ASSERT_TRUE(PropertyList::write(w.profilePath("UserStatusForDedup"), QVariantMap{{"EnumerationStatus", "0"}}));
    }
    for (int i = 0; i < 4; ++i) {
        write(QStringLiteral("kept/file %1.txt").arg(i), QByteArray("kept ").repeated(1 + i));
        write(QStringLiteral("private/file %1.txt").arg(i), QByteArray("private ").repeated(1 + i));
    }
    w.writeBackupSet({tree});
    QuarvelOperationFileExcludeController rules;
    rules.setUserName(w.user);
    rules.setProfileName(w.profile);
    QDir().mkpath(QFileInfo(rules.settingsFilePath()).absolutePath());
    ASSERT_TRUE(PropertyList::write(
        rules.settingsFilePath(),
        QVariantMap{{w.user, QVariantMap{{"User specified Exclusion", QVariantMap{{tree + "/private", true}}}}}}));

    // The job's "InProgress" records go to the console user's application only.
    qputenv(ConsoleUser::kOverrideVariable, w.profile.toUtf8());
    const std::shared_ptr<void> noConsoleUser(nullptr, [](void *) { qunsetenv(ConsoleUser::kOverrideVariable); });

    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntBackup").last(), "Success") << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(daemonTrace().contains("FetchRecordsFromDBAndUpload"), fed);
    // The percentage is measured against the bytes of the files kept in the set.
    const QStringList totals = listedTotals("IntBackup");
    ASSERT_FALSE(totals.isEmpty());
    EXPECT_EQ(totals.first(), "50");
    EXPECT_EQ(storedFiles(), 4) << "only the folder left in the set";
    const auto [log, summary] = sessionLog("Backup");
    EXPECT_TRUE(summary.startsWith("Some of the files/folders selected for backup may have been excluded from the "
                                   "operation."))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("Files considered for backup: 4\n")) << summary.toStdString();
    EXPECT_FALSE(log.contains("Backed up successfully")) << "the plain success line is for a full set";
}

INSTANTIATE_TEST_SUITE_P(WalkedOrFed, LegacyJobsExclusion, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Fed" : "Walked"; });

TEST_F(LegacyJobsEndToEnd, AStopInTheMiddleOfARunEndsWithTheCancelAndRemovesTheKey)
{
    // A private-key account: the key reaches the engines in a file of its own.
    setSignIn("encpvtkey", encryptedString(engineEncoded(QStringLiteral("the key"))));
    for (int i = 0; i < 30; ++i)
        write(QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0')), QByteArray(200000, char('a' + i)));
    // The last file's upload never gets an answer: the run is still going when the stop comes.
    w.h.addFault({{"op", "any"}, {"path", "f29.bin"}, {"action", "hang"}, {"count", 0}});
    w.writeBackupSet({tree});

    start("IntBackup");
    ASSERT_TRUE(spinUntil([&] { return storedFiles() > 0; }, 120000));
    const QStringList secrets = secretFiles();
    EXPECT_TRUE(std::any_of(secrets.begin(), secrets.end(), [](const QString &f) { return f.endsWith("/key"); }))
        << "the key file stands while the job runs: " << secrets.join(' ').toStdString();
    link.send("BackupRestore", {{"State", "Stop"}, {"JobType", "IntBackup"}, {"UserName", w.user}, {"Profile", w.profile}});
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntBackup"), (QStringList{"Start", "SizeCalculated", "BandwidthChanged", "Cancel"}));
    EXPECT_LT(storedFiles(), 30);
    EXPECT_TRUE(secretFiles().isEmpty()) << "no key or password left: " << secretFiles().join(' ').toStdString();
    EXPECT_TRUE(daemonTrace().contains("Cancelled")) << "the session closes as cancelled";
    const auto [log, summary] = sessionLog("Backup");
    EXPECT_TRUE(log.contains("\nBackup operation cancelled\n"));
    EXPECT_TRUE(summary.startsWith("Backup operation cancelled by the user\nFiles considered for backup: 30\n"))
        << summary.toStdString();
}

// A backup stopped because its set changed says why in its summary: the Verify Now button, or
// the exclusion settings, each named once.
class LegacyJobsSetChangeStop : public LegacyJobsEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(LegacyJobsSetChangeStop, TheSummaryNamesWhyTheChangedSetStoppedTheBackup)
{
    const bool verifyNow = GetParam();
    setSignIn("EncType", "DEFAULT");
    ASSERT_TRUE(
        PropertyList::write(w.profilePath("UserStatusForDedup"), QVariantMap{{"EnumerationStatus", "0"}}));
    for (int i = 0; i < 10; ++i)
        write(QStringLiteral("f%1.bin").arg(i), QByteArray(200000, char('a' + i)));
    // Every upload hangs: the run is still going when the stop comes.
    w.h.addFault({{"op", "any"}, {"path", ".bin"}, {"action", "hang"}, {"count", 0}});
    w.writeBackupSet({tree});
    start("IntBackup");
    ASSERT_TRUE(spinUntil([&] { return states("IntBackup").contains("SizeCalculated"); }, 120000))
        << daemonTrace().right(4000).toStdString();
    QVariantMap stop{{"State", "Stop"},
                     {"JobType", "IntBackup"},
                     {"UserName", w.user},
                     {"Profile", w.profile},
                     {"BackupSetChanged", true}};
    if (verifyNow)
        controller.messageHandlers().legacyJobs->setIsVerifyNowButtonPressed(true);
    else
        stop.insert("excludeSettingsModified", true);
    link.send("BackupRestore", stop);
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntBackup").last(), "Cancel");
    const QString reason =
        verifyNow ? QStringLiteral("Unable to continue the backup operation. Reason : Backup "
                                   "operation cancelled since user clicked on Verify Now button .\n")
                  : QStringLiteral("Unable to continue the backup operation. Reason : Backup "
                                   "operation cancelled since exclude settings are modified.\n");
    const QString summary = sessionLog("Backup").second;
    EXPECT_TRUE(summary.startsWith(reason + QStringLiteral("Files considered for backup: 10\n")))
        << summary.toStdString();
}

INSTANTIATE_TEST_SUITE_P(VerifyNowOrExclusions, LegacyJobsSetChangeStop, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "VerifyNow" : "ExclusionSettings";
                         });

// The service checks a private-key account's key on every session, the session-log upload's too.
TEST_F(LegacyJobsEndToEnd, APrivateKeyAccountsSessionLogGoesUpWithTheAccountsKey)
{
    w.h.createAccountWithKey(w.user, QStringLiteral("pw"), QStringLiteral("the key"));
    setSignIn("encpvtkey", encryptedString(engineEncoded(QStringLiteral("the key"))));
    write(QStringLiteral("notes.txt"), "kept under the key");
    w.writeBackupSet({tree});

    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    ASSERT_EQ(states("IntBackup").last(), "Success") << daemonTrace().right(4000).toStdString();
    QString keeperLog;
    const bool uploaded = spinUntil([&] {
        const QMap<QString, QString> logs = uploadedSessionLogs();
        if (!logs.isEmpty())
            keeperLog = logs.last();
        return !keeperLog.isEmpty();
    }, 60000);
    EXPECT_TRUE(uploaded) << "the upload was refused without the key: " << daemonTrace().right(4000).toStdString();
    EXPECT_TRUE(keeperLog.contains(tree)) << keeperLog.toStdString();
    // The uploader's key file lies in the account's folder and goes with its run.
    const QString keeperSecrets =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath"))) + "/" + w.user;
    const auto keyFilesLeft = [&] {
        QStringList left = secretFiles();
        QDirIterator it(keeperSecrets, {"key"}, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next();
        return left;
    };
    EXPECT_TRUE(spinUntil([&] { return keyFilesLeft().isEmpty(); }, 30000))
        << "no key file left: " << keyFilesLeft().join(' ').toStdString();
    EXPECT_FALSE(daemonTrace().contains("the key")) << "the key is never traced";
}

TEST_F(LegacyJobsEndToEnd, AVersionRestoreBringsBackTheChosenVersionAndEndsAsARestore)
{
    setSignIn("EncType", "DEFAULT");
    write(QStringLiteral("notes.txt"), "first words");
    w.writeBackupSet({tree});
    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup"));
    write(QStringLiteral("notes.txt"), "second, longer words");
    link.clear();
    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup"));
    ASSERT_EQ(states("IntBackup"), (QStringList{"Start", "SizeCalculated", "BandwidthChanged", "Success"}));

    const QString destination = w.home() + QStringLiteral("/Versions");
    setRestorePath(destination);
    link.clear();
    start("VersionRestore", {{"versionFilePath", QLatin1Char('/') + w.computer + tree + "/notes.txt"},
                             {"displayFilePath", tree + "/notes.txt"},
                             {"versionSelected", "1"}});
    ASSERT_TRUE(waitForEnd("IntRestore")) << daemonTrace().right(3000).toStdString();
    EXPECT_EQ(states("IntRestore"), (QStringList{"Start", "Success"}));
    QFile restored(destination + "/notes.txt");
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), QByteArray("first words"));
    EXPECT_TRUE(secretFiles().isEmpty());
}

// A dedup account's job from the link: the computer is named by the device of the account's device
// file, and the restore brings the folder back from that device into the computer's folder.
TEST_F(LegacyJobsEndToEnd, ADedupAccountsFolderIsBackedUpByItsDeviceAndRestored)
{
    ASSERT_NO_FATAL_FAILURE(dedupAccount(2, AccountType::Dedup));
    for (int i = 0; i < 12; ++i)
        write(QStringLiteral("d%1/f%2.txt").arg(i % 3).arg(i), QByteArray("dedup ").repeated(1 + i));
    w.writeBackupSet({tree});

    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntBackup"), (QStringList{"Start", "SizeCalculated", "BandwidthChanged", "Success"}));
    const QString trace = daemonTrace();
    EXPECT_TRUE(trace.contains("--seekid --nick-name=" + w.computer + " --device-id=0000dev-carol0000"))
        << trace.right(3000).toStdString();
    ServiceFileStore store(w.h.store());
    int stored = 0;
    for (const ServiceBucket::Entry &entry : store.bucket(w.user, "0000dev-carol0000").list("/", true, false))
        stored += entry.path.startsWith(tree + QLatin1Char('/')) ? 1 : 0;
    EXPECT_EQ(stored, 12) << "the files are the device's\n" << dedupTrace().right(5000).toStdString();

    const QString destination = w.home() + QStringLiteral("/DedupRestored");
    ASSERT_NO_FATAL_FAILURE(restoreFolder(tree, destination));
    EXPECT_EQ(states("IntRestore"), (QStringList{"Start", "SizeCalculated", "Success"}));
    EXPECT_TRUE(contents(destination + "/" + w.computer + "/project") == contents(tree)) << "restored byte for byte";
    EXPECT_TRUE(secretFiles().isEmpty());
}

// A dragged selection comes with its own location and set: the files go there, not to the
// remembered restore location, and the session log names the dragged entries.
TEST_F(LegacyJobsEndToEnd, ADraggedSelectionIsRestoredIntoItsOwnLocation)
{
    setSignIn("EncType", "DEFAULT");
    write(QStringLiteral("a.txt"), "dragged out");
    write(QStringLiteral("b.txt"), "left alone");
    w.writeBackupSet({tree});
    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(3000).toStdString();
    ASSERT_EQ(states("IntBackup").last(), "Success");

    const QString remembered = w.home() + QStringLiteral("/Remembered");
    const QString dropped = w.home() + QStringLiteral("/Dropped");
    setRestorePath(remembered);
    const QString entry = QLatin1Char('/') + w.computer + tree + "/a.txt";
    link.clear();
    start("IntRestore", {{"dragDrop", QVariantMap{{"restoreLocation", dropped},
                                                 {"restoreFiles", QVariantMap{{entry, QVariantMap{}}}},
                                                 {"restoreFilesSize", QVariantList{QVariantMap{{"FileName", entry},
                                                                                               {"FileType", "File"},
                                                                                               {"fileSize", "11"}}}}}}});
    ASSERT_TRUE(waitForEnd("IntRestore")) << daemonTrace().right(3000).toStdString();
    EXPECT_EQ(states("IntRestore").last(), "Success");
    QFile restored(dropped + "/a.txt");
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), QByteArray("dragged out"));
    EXPECT_FALSE(QFile::exists(dropped + "/b.txt"));
    EXPECT_FALSE(QFile::exists(remembered + "/a.txt"));
    const auto [log, summary] = sessionLog("Restore");
    EXPECT_TRUE(log.contains("Restore location: '" + dropped + "'")) << log.toStdString();
    EXPECT_TRUE(log.contains("\nRestore set content:\n" + entry)) << log.toStdString();
}

// A type-2 dedup account whose walk has its order file: the sync check runs first, the walk fills
// the database beside the job, and the considered rows with their checksums are sent by the device;
// a second run finds every file held and sends nothing.
TEST_F(LegacyJobsEndToEnd, ADedupAccountsSetIsFedFromTheDatabaseAfterItsSyncCheck)
{
    ASSERT_NO_FATAL_FAILURE(dedupAccount(2, AccountType::Dedup));
    for (int i = 0; i < 30; ++i)
        write(QStringLiteral("e%1/g%2.txt").arg(i % 4).arg(i), QByteArray("fed dedup ").repeated(1 + i));
    w.writeBackupSet({tree});
    ASSERT_NO_FATAL_FAILURE(writeDedupOrder());
    const auto deviceFiles = [this] {
        ServiceFileStore store(w.h.store());
        int stored = 0;
        for (const ServiceBucket::Entry &entry : store.bucket(w.user, "0000dev-carol0000").list("/", true, false))
            stored += entry.path.startsWith(tree + QLatin1Char('/')) ? 1 : 0;
        return stored;
    };

    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntBackup"), (QStringList{"Start", "SizeCalculated", "BandwidthChanged", "Success"}));
    const QString trace = daemonTrace();
    EXPECT_TRUE(trace.contains("performSyncCheckWithIndexCommand")) << "the sync check ran first";
    EXPECT_TRUE(trace.contains("Fetching files and creating file list completed")) << "the feed ran to its end";
    EXPECT_EQ(deviceFiles(), 30) << dedupTrace().right(5000).toStdString();
    EXPECT_TRUE(secretFiles().isEmpty());

    link.clear();
    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntBackup").last(), "Success");
    const auto [log, summary] = sessionLog("Backup");
    // Only a storage account without dedup stars the count and adds the Trash note.
    EXPECT_TRUE(
        summary.startsWith("Files considered for backup: 30\nFiles already present in your account: 30\n"
                           "Files backed up now: 0,"))
        << summary.toStdString();
    EXPECT_FALSE(summary.contains("If files are in Trash")) << summary.toStdString();
    EXPECT_EQ(deviceFiles(), 30);
}

// A type-1 dedup account: after the sync check and the walk, the checksum flow asks the server about
// each content once; a second computer-side copy of a file the first run sent is linked, not sent.
TEST_F(LegacyJobsEndToEnd, ATypeOneAccountLinksContentTheServerHoldsAndSendsTheRest)
{
    ASSERT_NO_FATAL_FAILURE(dedupAccount(1, AccountType::DedupDBFetch));
    // Twelve files of eight contents.
    for (int i = 0; i < 12; ++i)
        write(QStringLiteral("t%1/h%2.txt").arg(i % 3).arg(i), QByteArray("type one ").repeated(1 + i % 8));
    w.writeBackupSet({tree});
    ASSERT_NO_FATAL_FAILURE(writeDedupOrder());
    const auto deviceFiles = [this] {
        ServiceFileStore store(w.h.store());
        QMap<QString, QByteArray> stored;
        for (const ServiceBucket::Entry &entry : store.bucket(w.user, "0000dev-carol0000").list("/", true, false))
            if (entry.path.startsWith(tree + QLatin1Char('/')))
                stored.insert(entry.path, entry.latest().md5.toLatin1());
        return stored;
    };

    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntBackup").last(), "Success") << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(deviceFiles().size(), 12) << dedupTrace().right(5000).toStdString();
    EXPECT_TRUE(secretFiles().isEmpty());

    // A new file with a content the account holds is linked by the checksum check.
    write(QStringLiteral("t9/again.txt"), QByteArray("type one ").repeated(3));
    link.clear();
    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntBackup").last(), "Success") << daemonTrace().right(4000).toStdString();
    const auto stored = deviceFiles();
    EXPECT_EQ(stored.size(), 13);
    EXPECT_EQ(stored.value(tree + "/t9/again.txt"),
              QCryptographicHash::hash(QByteArray("type one ").repeated(3), QCryptographicHash::Md5).toHex());
    EXPECT_TRUE(daemonTrace().contains("checksum and link flow has handed over every file"))
        << daemonTrace().right(4000).toStdString();
    const auto [log, summary] = sessionLog("Backup");
    EXPECT_TRUE(summary.contains("Files backed up now: 0")) << "linked, not sent\n" << summary.toStdString();
    // The linked file is backed up in the profile's backup-state database, as a sent one is.
    const auto database = UserDS::userDsObject()->dbControllerForUser(w.user, w.profile);
    ASSERT_TRUE(database);
    QVariant status;
    database->qbdbq()->inDatabase([&](QBDatabase *db) {
        auto rs = db->executeQueryWithArgumentsInArray("SELECT BACKUP_STATUS FROM zpfile WHERE NAME = ?",
                                                       {"'again.txt'"});
        if (rs && rs->next())
            status = rs->resultDictionary().value("BACKUP_STATUS");
    });
    ASSERT_TRUE(status.isValid()) << "the walk listed the file";
    EXPECT_EQ(status.toInt(), 0) << daemonTrace().right(4000).toStdString();
    // The job's checksum rows went with its success.
    int checksums = -1;
    database->qbdbq()->inDatabase([&](QBDatabase *db) {
        auto rs = db->executeQuery("SELECT COUNT(*) AS N FROM zpchecksum");
        if (rs && rs->next())
            checksums = rs->resultDictionary().value("N").toInt();
    });
    EXPECT_EQ(checksums, 0);
}

// A storage account's backup with the database-driven flows on: the walk fills the profile's
// file-state database beside the job, which is fed from its pages (several of them) and ends once
// the walk and every batch are done; the restore brings each file back.
TEST_F(LegacyJobsEndToEnd, AStorageBackupIsFedFromTheFileStateDatabaseAndRestored)
{
    setSignIn("EncType", "DEFAULT");
    for (int i = 0; i < 4300; ++i)
        write(QStringLiteral("p%1/n%2.txt").arg(i % 11).arg(i), QByteArray::number(i).repeated(1 + i % 5));
    w.writeBackupSet({tree});

    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntBackup"), (QStringList{"Start", "SizeCalculated", "BandwidthChanged", "Success"}));
    const QString trace = daemonTrace();
    EXPECT_TRUE(trace.contains("FetchRecordsFromDBAndUpload : Normal User : deleting all records"));
    EXPECT_TRUE(trace.contains("Fetching files and creating file list completed")) << "the feed ran to its end";
    EXPECT_EQ(storedFiles(), 4300);
    EXPECT_TRUE(secretFiles().isEmpty());
    const auto [log, summary] = sessionLog("Backup");
    EXPECT_TRUE(summary.startsWith("Files considered for backup: 4300\n"
                                   "Files already present in your account: 0\n"
                                   "Files backed up now: 4300, Size: "))
        << summary.toStdString();

    const QString destination = w.home() + QStringLiteral("/FedRestored");
    ASSERT_NO_FATAL_FAILURE(restoreFolder(QLatin1Char('/') + w.computer + tree, destination));
    EXPECT_EQ(states("IntRestore"), (QStringList{"Start", "SizeCalculated", "Success"}));
    const QMap<QString, QByteArray> original = contents(tree);
    ASSERT_EQ(original.size(), 4300);
    EXPECT_TRUE(contents(destination + "/project") == original) << "restored byte for byte";
}

// The account's dedup status file switches the feed off: the job walks its set itself.
TEST_F(LegacyJobsEndToEnd, TheStatusFileSwitchesTheDatabaseFeedOff)
{
    setSignIn("EncType", "DEFAULT");
    ASSERT_TRUE(PropertyList::write(w.profilePath("UserStatusForDedup"), QVariantMap{{"EnumerationStatus", "0"}}));
    for (int i = 0; i < 5; ++i)
        write(QStringLiteral("w%1.txt").arg(i), "walked");
    w.writeBackupSet({tree});

    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntBackup").last(), "Success");
    EXPECT_FALSE(daemonTrace().contains("FetchRecordsFromDBAndUpload")) << "no database feed";
    EXPECT_EQ(storedFiles(), 5);
}

// An account of the sister service's rsync kind backs its set up into the account's module of
// Debian's rsync daemon through its own manager and chosen files come back; the password reaches
// the engines only in their environment, never the trace.
TEST_F(LegacyJobsEndToEnd, AnRsyncAccountsFilesReachItsDaemonAndComeBack)
{
    if (const QString missing = rsyncMissing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString module = w.root() + "/module";
    RsyncDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(rsyncAccount(daemon, module));
    for (int i = 0; i < 5; ++i)
        write(QStringLiteral("d%1/file %2.txt").arg(i % 2).arg(i), QByteArray("line ").repeated(1 + i));
    w.writeBackupSet({tree});

    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    const QString trace = daemonTrace();
    EXPECT_EQ(states("IntBackup").last(), "Success")
        << last("IntBackup").value("data").toMap().value("ErrorString").toString().toStdString()
        << trace.right(4000).toStdString();
    const QMap<QString, QByteArray> original = contents(tree);
    ASSERT_EQ(original.size(), 5);
    EXPECT_TRUE(contents(module + "/" + w.computer + tree) == original) << "backed up byte for byte";
    EXPECT_TRUE(trace.contains(w.user + "@127.0.0.1::")) << "the account's daemon";
    EXPECT_FALSE(trace.contains("RSYNC_PASSWORD")) << "the password stays in the environment";
    // Every file sent is in the account's listing, under the computer's folder.
    QStringList expected;
    for (auto it = original.cbegin(); it != original.cend(); ++it)
        expected << QString("/" + w.computer + tree + "/" + it.key()).replace('/', '\\').prepend('\\');
    expected.sort();
    EXPECT_EQ(listingRows(), expected) << trace.right(4000).toStdString();
    EXPECT_TRUE(sessionLog("Backup").first.contains("File: " + tree + "/d1/file 3.txt File size: "))
        << sessionLog("Backup").first.toStdString();

    if (const QString why = RsyncDaemon::chrootUnavailable(); !why.isEmpty())
        GTEST_SKIP() << "the restore " << why.toStdString();
    // Chosen files of two folders come back from the module by name into the restore location.
    const QString destination = w.home() + QStringLiteral("/Restored");
    QDir().mkpath(destination);
    const QString account = QLatin1Char('/') + w.computer + tree;
    ASSERT_TRUE(PropertyList::write(
        w.profilePath("RestoreSetSizePath"),
        QVariantList{QVariantMap{{"FileName", account + "/d0/file 0.txt"}, {"FileType", "File"}},
                     QVariantMap{{"FileName", account + "/d1/file 3.txt"}, {"FileType", "File"}}}));
    setRestorePath(destination);
    link.clear();
    start("IntRestore");
    ASSERT_TRUE(waitForEnd("IntRestore")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntRestore").last(), "Success")
        << last("IntRestore").value("data").toMap().value("ErrorString").toString().toStdString()
        << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(contents(destination),
              (QMap<QString, QByteArray>{{"file 0.txt", original.value("d0/file 0.txt")},
                                         {"file 3.txt", original.value("d1/file 3.txt")}}));
}

// An rsync account's restore with nothing to fetch ends in its own manager's words, which name
// the usual causes (the storage service's manager says there is nothing to restore).
TEST_F(LegacyJobsEndToEnd, AnRsyncAccountsRestoreWithNothingToFetchNamesTheCauses)
{
    if (const QString missing = rsyncMissing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    RsyncDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(rsyncAccount(daemon, w.root() + "/module"));
    const QString destination = w.home() + QStringLiteral("/Restored");
    QDir().mkpath(destination);
    setRestorePath(destination);
    ASSERT_TRUE(PropertyList::write(w.profilePath("RestoreSetSizePath"), QVariantList{}));
    start("IntRestore");
    ASSERT_TRUE(waitForEnd("IntRestore")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntRestore").last(), "FailWithError");
    EXPECT_EQ(
        last("IntRestore").value("data").toMap().value("ErrorString").toString(),
        "Unable to get the filelist due to following reasons:\n1. Empty folder(s) selected for restore.\n2. "
        "Intermittent internet connection.");
}

// An rsync account's backup is fitted to the quota its record leaves: every list is sized by the
// engine first, the files that do not fit stay behind and the job ends over quota.
TEST_F(LegacyJobsEndToEnd, AnRsyncAccountsBackupIsFittedToItsQuotaAndEndsOverQuota)
{
    if (const QString missing = rsyncMissing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString module = w.root() + "/module";
    RsyncDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(rsyncAccount(daemon, module));
    // 3 MiB in all, 1 used: room for two files of a whole MiB each and every small one.
    ASSERT_TRUE(
        ProfileQuotaFiles::updateQuotaDetails({{"TOTALQUOTASIZE", 3.0}, {"USEDQUOTASIZE", 1.0}}, w.user));
    for (int i = 0; i < 4; ++i)
        write(QStringLiteral("small %1.txt").arg(i), QByteArray("small ").repeated(1 + i));
    for (int i = 0; i < 3; ++i)
        write(QStringLiteral("big/%1.bin").arg(i), QByteArray(1536 * 1024, char('a' + i)));
    w.writeBackupSet({tree});
    // A console session on the profile hears of the full account at once, and of the job's end.
    struct Console : ConnectedChannels {
        void setStopOperation(bool) override {}
        QString serverTime() const override { return QStringLiteral("T0k3n"); }
        QString serverIP() const override { return QStringLiteral("127.0.0.1"); }
        QString macID() const override { return QStringLiteral("MAC9"); }
    };
    UserDS::userDsObject()->addConnChannel(std::make_shared<Console>(), w.profile);
    std::mutex pushLock;
    QStringList pushed;
    QuarvelOperationLogsControllerTestAccess::setDashboardPoster(
        [&](const QuarvelOperationLogsController::DashboardPost &post,
            QuarvelOperationLogsController::DashboardReply reply) {
            {
                std::lock_guard guard(pushLock);
                pushed << LegacyStartPush::content(post);
            }
            if (reply)
                reply(true, "ok");
        });

    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    QuarvelOperationLogsControllerTestAccess::setDashboardPoster(nullptr);
    UserDS::userDsObject()->removeConnChannelsforProfile(w.profile);
    const QString trace = daemonTrace();
    EXPECT_EQ(states("IntBackup").last(), "FailWithOverQuota") << trace.right(4000).toStdString();
    {
        std::lock_guard guard(pushLock);
        const QStringList failures = pushed.filter("<item inprogress=\"0\" status=\"1\"");
        ASSERT_EQ(failures.size(), 2) << pushed.join('\n').toStdString();
        const QString ownTime = failures.first().section('"', 5, 5);
        EXPECT_NEAR(ownTime.toDouble(), double(QDateTime::currentSecsSinceEpoch()), 600.0)
            << "the full account is told first, with the local time: " << failures.first().toStdString();
    }
    EXPECT_TRUE(trace.contains(" -j ")) << "engine one sized its list";
    EXPECT_TRUE(trace.contains("is fitted to the quota left")) << trace.right(4000).toStdString();
    const QMap<QString, QByteArray> original = contents(tree);
    const QMap<QString, QByteArray> stored = contents(module + "/" + w.computer + tree);
    int bigs = 0;
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        if (it.key().startsWith("big/"))
            bigs += stored.contains(it.key()) ? 1 : 0;
        else
            EXPECT_EQ(stored.value(it.key()), it.value()) << it.key().toStdString() << " fits: it is sent";
    }
    // Whichever list is fitted first, at most two whole MiB go and at least one file stays behind.
    EXPECT_GE(bigs, 1);
    EXPECT_LE(bigs, 2);
    EXPECT_TRUE(secretFiles().isEmpty());
}

// An rsync account keeps its versions as nightly snapshots, each served as a module of its own
// ("zephane" and the version): a "VersionRestore" brings the file back from the chosen snapshot and
// ends as a restore.
TEST_F(LegacyJobsEndToEnd, AnRsyncAccountsVersionComesBackFromItsNightlySnapshot)
{
    if (const QString missing = rsyncMissing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString module = w.root() + "/module";
    const QString snapshot = w.root() + "/nightly3";
    RsyncDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(rsyncAccount(daemon, module, {{"zephane3", snapshot}}));
    write(QStringLiteral("notes.txt"), "first words");
    w.writeBackupSet({tree});
    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup")) << daemonTrace().right(4000).toStdString();
    ASSERT_EQ(states("IntBackup").last(), "Success");
    // The night's snapshot holds the first words; the account then gets the second.
    const QString stored = "/" + w.computer + tree + "/notes.txt";
    QDir().mkpath(QFileInfo(snapshot + stored).path());
    ASSERT_TRUE(QFile::copy(module + stored, snapshot + stored));
    write(QStringLiteral("notes.txt"), "second, longer words");
    link.clear();
    start("IntBackup");
    ASSERT_TRUE(waitForEnd("IntBackup"));
    ASSERT_EQ(contents(module + "/" + w.computer + tree).value("notes.txt"), "second, longer words");

    if (const QString why = RsyncDaemon::chrootUnavailable(); !why.isEmpty())
        GTEST_SKIP() << "the restore " << why.toStdString();
    const QString destination = w.home() + QStringLiteral("/Versions");
    setRestorePath(destination);
    link.clear();
    start("VersionRestore",
          {{"versionFilePath", stored}, {"displayFilePath", tree + "/notes.txt"}, {"versionSelected", "3"}});
    ASSERT_TRUE(waitForEnd("IntRestore")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntRestore"), (QStringList{"Start", "SizeCalculated", "Success"}))
        << last("IntRestore").value("data").toMap().value("ErrorString").toString().toStdString()
        << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(contents(destination), (QMap<QString, QByteArray>{{"notes.txt", "first words"}}));
    // The trace names the module in the product's words: the version follows it.
    EXPECT_TRUE(daemonTrace().contains("3/" + w.computer + tree + "/ " + destination)) << "the snapshot's module";

    // A version that is no snapshot name reaches no module.
    link.clear();
    start("VersionRestore", {{"versionFilePath", stored}, {"versionSelected", "3/../x"}});
    ASSERT_TRUE(waitForEnd("IntRestore"));
    EXPECT_EQ(states("IntRestore").last(), "FailWithError");
    EXPECT_TRUE(last("IntRestore").value("data").toMap().value("ErrorString").toString().contains("names no snapshot"));
    EXPECT_TRUE(secretFiles().isEmpty());
}

// A scheduled job of the in-controller driver is closed by the engine as such a job: its own session
// log gets its summary and end lines, its session record goes up to the account (the service holds
// it, with the job's word and counts), the monitors hear how it ended; a job that backed up nothing
// is counted against the schedule.
TEST_F(LegacyJobsEndToEnd, AScheduledDriverJobClosesItsSessionUploadsItAndCountsAFailure)
{
    LinkTestClient monitor;
    ASSERT_TRUE(monitor.connectToEngine(controller.listeningPort()));
    monitor.send("PingFromMonitor", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
    ASSERT_TRUE(spinUntil([&] { return UserDS::userDsObject()->socketOnProfile(w.profile) != nullptr; }));
    for (int i = 0; i < 3; ++i)
        write(QStringLiteral("notes/%1.txt").arg(i), QByteArray("scheduled ").repeated(i + 1));
    w.writeBackupSet({tree});
    setSignIn("EncType", "DEFAULT");
    const auto driver = std::dynamic_pointer_cast<DriverShellServices>(controller.messageHandlers().driver);
    ASSERT_TRUE(driver);
    driver->jobs().setOptions({buildBinary(QStringLiteral("qvornutil")), std::nullopt});
    QuarvelScheduleItem item;
    item.setQuarvelUserName(w.user);
    item.setProfileName(w.profile);
    item.setScheduleTime(QDateTime::currentDateTime());
    const auto runScheduled = [&] {
        const LegacyJobHooks::JobStart started = controller.legacyJobHooks()->executeScheduledJob(w.user, w.profile, item);
        ASSERT_TRUE(started.started) << started.failure.toStdString();
        // Until the job has ended and neither of its engines still runs.
        const auto busy = [&] {
            return controller.driverState().isRunning() || driver->jobs().engineRunning(1) ||
                   driver->jobs().engineRunning(2);
        };
        ASSERT_TRUE(spinUntil([&] { return !busy(); }, 240000))
            << daemonTrace().right(4000).toStdString() << scheduleTrace().right(4000).toStdString()
            << dedupTrace().right(4000).toStdString();
    };
    const auto notices = [&] {
        QList<QVariantMap> found;
        for (const QVariantMap &m : monitor.messages())
            if (m.value("type") == "InProgressLog" && m.value("data").toMap().value("Status") != "Inprogress")
                found << m.value("data").toMap();
        return found;
    };

    // The account's record before the job: 100 MiB used.
    ASSERT_TRUE(
        ProfileQuotaFiles::updateQuotaDetails({{"TOTALQUOTASIZE", 500.0}, {"USEDQUOTASIZE", 100.0}}, w.user));
    ASSERT_NO_FATAL_FAILURE(runScheduled());
    // The new files' 60 bytes are counted into the record at the engines' ends.
    const double used = ProfileQuotaFiles::getQuotaDetailsForUser(w.user).value("USEDQUOTASIZE").toDouble();
    EXPECT_NEAR(used, 100.0 + 60.0 / 1048576.0, 1e-6) << daemonTrace().right(4000).toStdString();
    const auto sentFiles = [&] {
        ServiceFileStore store(w.h.store());
        int count = 0;
        for (const ServiceBucket::Entry &entry : store.bucket(w.user, "home").list("/", true, false))
            count += entry.path.contains(tree + "/notes/") ? 1 : 0;
        return count;
    };
    EXPECT_EQ(sentFiles(), 3) << scheduleTrace().right(6000).toStdString();
    // With the flows on (no status file) a storage account's set is fed from a new walk.
    EXPECT_TRUE(scheduleTrace().contains("fetchRecordsFromDBAndUpload : Normal user, Reset DB"))
        << scheduleTrace().right(6000).toStdString();
    const auto [log, summary] = sessionLog("Backup");
    EXPECT_TRUE(log.contains("Backup completed successfully")) << log.toStdString();
    EXPECT_TRUE(summary.contains("Files considered for backup: 3 ")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Files backed up now: 3, Size: ")) << summary.toStdString();
    // The record reaches the account's log folder: the scheduled job's record with its counts.
    QString uploaded;
    ASSERT_TRUE(spinUntil([&] {
        ServiceFileStore store(w.h.store());
        for (const ServiceBucket::Entry &entry : store.bucket(w.user, "home").list("/", true, false))
            if (entry.path.startsWith("/backup_restore_logs_do_not_delete/") && !entry.path.contains("/log/")) {
                if (const std::optional<QByteArray> content = store.blobs().contentOf(entry.latest().blob))
                    uploaded = QString::fromUtf8(*content);
            }
        return !uploaded.isEmpty();
    }, 60000)) << daemonTrace().right(4000).toStdString();
    EXPECT_TRUE(uploaded.contains("<records>")) << uploaded.toStdString();
    EXPECT_TRUE(uploaded.contains("Success")) << uploaded.toStdString();
    EXPECT_TRUE(uploaded.contains("Scheduled job completed successfully")) << uploaded.toStdString();
    EXPECT_TRUE(uploaded.contains("Files considered for backup: 3")) << uploaded.toStdString();
    ASSERT_TRUE(spinUntil([&] { return !notices().isEmpty(); }));
    EXPECT_EQ(notices().last().value("opType"), "Schedule Backup");
    EXPECT_EQ(notices().last().value("Status"), "Success");
    EXPECT_EQ(notices().last().value("TotalFileCount").toInt(), 3);

    // The account's password changed on the server: nothing is backed up, the job fails and is
    // counted against its schedule.
    w.h.createAccount(w.user, QStringLiteral("changed elsewhere"));
    write("notes/new.txt", "new");
    monitor.clear();
    ASSERT_NO_FATAL_FAILURE(runScheduled());
    const QString failures = w.profilePath("BackupFailCountFilePath");
    const QVariantMap record = PropertyList::readDictionary(failures);
    EXPECT_EQ(record.value("BackuoFailCount").toInt(), 1) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(record.value("BackupFailureMsg"), "Backup failed");
    ASSERT_TRUE(spinUntil([&] { return !notices().isEmpty(); }));
    EXPECT_EQ(notices().last().value("Status"), "Failure");
}
