// Local-drive backups of the older job path end to end: a "BackupRestore" "IntLocalBackup" Start
// from a windowed application's link copies the profile's local backup set onto a folder standing
// in for the drive, byte for byte, with the account's secrets gone afterwards; an empty local set
// fails with its reason instead of hanging. A "LocalIntRestore" of folders and single files of that
// backup brings them back from the drive byte for byte. One file version comes back from a local
// drive or a Wi-Fi device's mounted folder, and a Wi-Fi device's backup (small files by WebDAV)
// comes back whole from the device.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "tests/support/LinkTestClient.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WebDavDevice.h"

#include "common/database/LocalListingReader.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelTimeMachineEntries.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/PropertyList.h"
#include "common/platform/QVXattrWrapper.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/LegacyLocalJobPlanner.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace {

struct LegacyLocalJobsEndToEnd : testing::Test {
    OperationWorld w;
    ZazivurAvevezController controller;
    LinkTestClient link;
    QString tree;
    QString drive;

    void SetUp() override
    {
        w.writeSignIn();
        // The account's default key: no private key to hand over.
        QVariantMap details = PropertyList::readDictionary(w.profilePath("LoginDetailsFilePath"));
        details.insert("EncType", "DEFAULT");
        ASSERT_TRUE(PropertyList::write(w.profilePath("LoginDetailsFilePath"), details));
        tree = w.home() + QStringLiteral("/Documents/local");
        drive = w.h.path(QStringLiteral("drive"));
        ASSERT_TRUE(QDir().mkpath(drive));
        const QString support = w.home() + QStringLiteral("/.local/share/Quarvel");
        ASSERT_TRUE(QDir().mkpath(support));
        ASSERT_TRUE(PropertyList::write(support + QStringLiteral("/localDrivesPermissions.plist"), QVariantMap{{drive, 1}}));
        controller.setPartsInstaller(installEngineParts);
        controller.awakeFromNib();
        ASSERT_NE(controller.listeningPort(), 0);
        ASSERT_TRUE(link.connectToEngine(controller.listeningPort()));
        link.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
        ASSERT_TRUE(spinUntil([&] { return UserDS::userDsObject()->socketOnProfile(w.profile) != nullptr; }));
    }

    void writeLocalSet(const QStringList &paths)
    {
        ASSERT_TRUE(PropertyList::write(w.profilePath(QStringLiteral("LocalBackupsetPath")), paths));
    }

    void start(bool wifi = false)
    {
        link.send("BackupRestore", {{"State", "Start"},
                                    {"JobType", "IntLocalBackup"},
                                    {"UserName", w.user},
                                    {"Profile", w.profile},
                                    {"DriveName", drive},
                                    {"isWifiDevice", wifi},
                                    {"mpcName", w.computer}});
    }
    void setRestorePath(const QString &into)
    {
        QDir().mkpath(w.profilePath("UserFolder"));
        TestFiles::write(w.profilePath("UserFolder") + "/RestorePath", into.toUtf8());
    }
    // One version of a copy on the drive, named below the account's folder there.
    void startVersionRestore(const QString &path, bool wifi = false)
    {
        link.send("BackupRestore", {{"State", "Start"},
                                    {"JobType", "VersionRestore"},
                                    {"UserName", w.user},
                                    {"Profile", w.profile},
                                    {"isLocalRestore", !wifi},
                                    {"isWifiRestore", wifi},
                                    {"destDrive", drive},
                                    {"mpcName", w.computer},
                                    {"versionFilePath", path},
                                    {"displayFilePath", path},
                                    {"versionSelected", "1"}});
    }

    QStringList states(const QString &operation = QStringLiteral("IntLocalBackup"))
    {
        QStringList out;
        for (const QVariantMap &m : link.messages())
            if (m.value("type") == "Progress" && m.value("operation") == operation &&
                m.value("State") != "InProgress")
                out << m.value("State").toString();
        return out;
    }
    QVariantMap lastData(const QString &operation = QStringLiteral("IntLocalBackup"))
    {
        QVariantMap found;
        for (const QVariantMap &m : link.messages())
            if (m.value("type") == "Progress" && m.value("operation") == operation)
                found = m.value("data").toMap();
        return found;
    }
    bool waitForEnd(const QString &operation = QStringLiteral("IntLocalBackup"),
                    const QString &jobType = QStringLiteral("IntLocalBackup"))
    {
        return spinUntil(
            [&] {
                const QStringList s = states(operation);
                return !s.isEmpty() && (s.last() == "Success" || s.last() == "FailWithError" || s.last() == "Cancel") &&
                       !UserDS::userDsObject()->doesOperation(jobType, w.user);
            },
            240000);
    }
    // The byte totals of the job's "InProgress" records, in order.
    QStringList inProgressTotals()
    {
        QStringList totals;
        for (const QVariantMap &m : link.messages())
            if (m.value("type") == "Progress" && m.value("State") == "InProgress")
                totals << m.value("data").toMap().value("RemoteTotalSize").toString();
        return totals;
    }
    QString daemonTrace() const
    {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("--"), true);
        return QString::fromUtf8(TestFiles::read(w.world.bundle.pathForKey("DaemonTraceFilePath")));
    }
    QString dayRecords() const
    {
        QString all;
        for (const QString &root : {w.home(), w.root()}) {
            QDirIterator it(root, {"?\?-?\?-????.xml"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                all += QString::fromUtf8(TestFiles::read(it.next()));
        }
        return all;
    }
    QStringList secretFiles() const
    {
        QStringList files;
        QDirIterator it(StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineOperationSecretFolderPath"))),
                        QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
};

} // namespace

TEST_F(LegacyLocalJobsEndToEnd, TheLocalSetReachesTheDriveByteForByte)
{
    QStringList files;
    qint64 bytes = 0;
    for (int i = 0; i < 12; ++i) {
        files << QStringLiteral("%1/d%2/f %3.txt").arg(tree).arg(i % 3).arg(i);
        TestFiles::write(files.last(), QByteArray("local ").repeated(1 + 9 * i));
        bytes += 6 * (1 + 9 * i);
    }
    TestFiles::write(tree + "/empty", QByteArray());
    files << tree + "/empty";
    writeLocalSet({tree + "/"});

    // The job's "InProgress" records go to the console user's application only.
    qputenv(ConsoleUser::kOverrideVariable, w.profile.toUtf8());
    const std::shared_ptr<void> noConsoleUser(nullptr,
                                              [](void *) { qunsetenv(ConsoleUser::kOverrideVariable); });
    start();
    ASSERT_TRUE(waitForEnd()) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states().first(), "Start");
    EXPECT_EQ(states().last(), "Success") << states().join(',').toStdString() << daemonTrace().right(3000).toStdString();
    // The throttle in force at the start is told to the application as for an online job.
    EXPECT_TRUE(states().contains("BandwidthChanged")) << states().join(',').toStdString();
    EXPECT_EQ(lastData().value("succesFileCount"), "13");
    // Progress is measured against the walked bytes, each file once.
    const QStringList totals = inProgressTotals();
    ASSERT_FALSE(totals.isEmpty());
    EXPECT_EQ(totals.count(QString::number(bytes)), totals.size()) << totals.join(' ').toStdString();
    const QString device = drive + "/QuarvelLocal/" + w.user + "/" + w.computer;
    for (const QString &file : files)
        EXPECT_EQ(TestFiles::readOrMissing(device + file), TestFiles::read(file)) << file.toStdString();
    EXPECT_TRUE(secretFiles().isEmpty()) << secretFiles().join(' ').toStdString();
    // The drive's listing, which the local restore views read, names every file under the
    // computer's folder once the job has reported its end.
    const QString listingFolder =
        QDir::cleanPath(ZPLoggerSupport::stringWithFormat(ZPLocalizedString("LDBLocalFolder"), {drive, w.user}));
    const QStringList listed = LocalListingReader(LocalQVDatabaseWrapper::databasePath(listingFolder, w.user))
                                   .allInside("/")
                                   .value_or(QStringList{"<no listing>"});
    for (const QString &file : files)
        EXPECT_TRUE(listed.contains("/" + w.computer + file))
            << file.toStdString() << " in " << listed.join(' ').toStdString();
    // The session's record in the profile's day file, with the job's own counts.
    const QString records = dayRecords();
    EXPECT_TRUE(records.contains("<uname>" + w.user + "</uname>")) << records.toStdString();
    EXPECT_TRUE(records.contains("<files>13</files>")) << records.toStdString();
    EXPECT_TRUE(records.contains("<status>Success</status>")) << records.toStdString();
    EXPECT_FALSE(daemonTrace().contains("--password-file=")) << "no secret path in the trace";
    // The job's keeper kept its messages in the account's machine-wide folder.
    const QString keeperFolder =
        StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString("RootUserFolder"), {w.user})) +
        "/SessionUpload/Int";
    const QStringList kept = QDir(keeperFolder).entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << keeperFolder.toStdString();
    const QString keeper = QString::fromUtf8(TestFiles::read(keeperFolder + "/" + kept.first()));
    EXPECT_TRUE(keeper.contains("Backed up  successfully,")) << keeper.toStdString();
    EXPECT_TRUE(keeper.contains("Files backed up now :13\r\n")) << keeper.toStdString();
}

// Two Time Machine folders in the set, one named by a folder inside it: after the copies, each
// folder's attribute lists are saved in its own numbered working folder and written onto the drive
// beside that folder's copies, with the "user." attributes of its entries.
TEST_F(LegacyLocalJobsEndToEnd, TheAttributesOfTimeMachineFoldersFollowTheirCopiesOntoTheDrive)
{
    const QString first = tree + "/A/Backups.backupdb";
    const QString second = tree + "/B/Backups.backupdb";
    TestFiles::write(first + "/Mac/one.txt", "one");
    TestFiles::write(second + "/Mac/Latest/two.txt", "two");
    const bool tagged = QVXattrWrapper::setData("kept", "user.quarvel.test", first + "/Mac", false);
    writeLocalSet({first, second + "/Mac"});

    start();
    ASSERT_TRUE(waitForEnd()) << daemonTrace().right(4000).toStdString();
    ASSERT_EQ(states().last(), "Success") << daemonTrace().right(3000).toStdString();
    const QString device = drive + "/QuarvelLocal/" + w.user + "/" + w.computer;
    const QString firstList = device + first + "/.__Mac.idxlist";
    const QString secondList = device + second + "/.__Mac.idxlist";
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(firstList) && QFile::exists(secondList); }, 20000))
        << daemonTrace().right(3000).toStdString();
    const QString working = QuarvelTimeMachineEntries::workingFolder(w.user);
    EXPECT_TRUE(QFile::exists(working + "1/.__Mac.idxlist"));
    EXPECT_TRUE(QFile::exists(working + "2/.__Mac.idxlist"));
    EXPECT_FALSE(QFileInfo::exists(working + "3"));
    EXPECT_EQ(TestFiles::readOrMissing(device + first + "/Mac/one.txt"), "one")
        << "the copies themselves are there";
    const QVariantMap saved = PropertyList::readDictionary(firstList);
    ASSERT_TRUE(saved.contains("Mac")) << TestFiles::read(firstList).toStdString();
    if (tagged)
        EXPECT_EQ(saved.value("Mac").toMap().value("user.quarvel.test").toByteArray(), "kept");
}

TEST_F(LegacyLocalJobsEndToEnd, ALocalRestoreBringsFoldersAndFilesBackFromTheDrive)
{
    QStringList files;
    for (int i = 0; i < 9; ++i) {
        files << QStringLiteral("%1/d%2/f %3.txt").arg(tree).arg(i % 3).arg(i);
        TestFiles::write(files.last(), QByteArray("back ").repeated(1 + 7 * i));
    }
    TestFiles::write(tree + "/d0/deeper/g.txt", "deep");
    writeLocalSet({tree});
    start();
    ASSERT_TRUE(waitForEnd()) << daemonTrace().right(4000).toStdString();
    ASSERT_EQ(states().last(), "Success") << daemonTrace().right(3000).toStdString();

    // The set names the copies below the account's folder on the drive, computer folder first:
    // the folder d0 with its tree, and two single files of d1.
    const QString pc = "/" + w.computer;
    ASSERT_TRUE(PropertyList::write(
        w.profilePath("LocalRestoreSetSizePath"),
        QVariantList{QVariantMap{{"FileName", pc + tree + "/d0"}, {"FileType", "Folder"}, {"fileSize", "0"}},
                     QVariantMap{{"FileName", pc + tree + "/d1/f 4.txt"}, {"FileType", "File"}, {"fileSize", "36"}},
                     QVariantMap{{"FileName", pc + tree + "/d1/f 1.txt"}, {"FileType", "File"}, {"fileSize", "8"}}}));
    const QString into = w.home() + "/Restored";
    QDir().mkpath(w.profilePath("UserFolder"));
    TestFiles::write(w.profilePath("UserFolder") + "/RestorePath", into.toUtf8());
    // The restore's byte total: the set's single files as it names them, the folder's copies as
    // they lie on the drive.
    qint64 listed = 36 + 8;
    for (QDirIterator it(drive, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo copy(it.next());
        if (copy.filePath().contains(pc + tree + "/d0/"))
            listed += copy.size();
    }
    // The folder's files are those the drive's listing names: a file put beside the copies since
    // is no copy of the set.
    TestFiles::write(drive + "/QuarvelLocal/" + w.user + pc + tree + "/d0/stray.txt", "not backed up");
    // The job's "InProgress" records go to the console user's application only.
    qputenv(ConsoleUser::kOverrideVariable, w.profile.toUtf8());
    const std::shared_ptr<void> noConsoleUser(nullptr, [](void *) { qunsetenv(ConsoleUser::kOverrideVariable); });
    link.clear();
    link.send("BackupRestore", {{"State", "Start"},
                                {"JobType", "LocalIntRestore"},
                                {"UserName", w.user},
                                {"Profile", w.profile},
                                {"isLocalRestore", true},
                                {"destDrive", drive},
                                {"mpcName", w.computer}});
    ASSERT_TRUE(waitForEnd("IntLocalRestore", "LocalIntRestore")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntLocalRestore").last(), "Success") << daemonTrace().right(3000).toStdString();
    // Files of one folder are restored by name into the restore location.
    EXPECT_EQ(TestFiles::readOrMissing(into + "/f 1.txt"), TestFiles::read(tree + "/d1/f 1.txt"));
    EXPECT_EQ(TestFiles::readOrMissing(into + "/f 4.txt"), TestFiles::read(tree + "/d1/f 4.txt"));
    EXPECT_FALSE(QFile::exists(into + "/f 7.txt")) << "d1's other files stay on the drive";
    // A folder comes back with its tree.
    for (const QString &name : {QStringLiteral("f 0.txt"), QStringLiteral("f 3.txt"), QStringLiteral("f 6.txt")})
        EXPECT_EQ(TestFiles::readOrMissing(into + "/d0/" + name), TestFiles::read(tree + "/d0/" + name)) << name.toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(into + "/d0/deeper/g.txt"), QByteArray("deep"));
    EXPECT_FALSE(QFile::exists(into + "/d0/stray.txt"));
    QStringList totals;
    for (const QVariantMap &m : link.messages())
        if (m.value("type") == "Progress" && m.value("State") == "InProgress")
            totals << m.value("data").toMap().value("RemoteTotalSize").toString();
    ASSERT_FALSE(totals.isEmpty());
    EXPECT_EQ(totals.first(), QString::number(listed));
    // The session summary speaks of the device.
    QString summaries;
    for (QDirIterator it(w.home(), {"*.summary"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        summaries += QString::fromUtf8(TestFiles::read(it.next()));
    EXPECT_TRUE(summaries.contains("Files restored now: 6")) << summaries.toStdString();
    EXPECT_TRUE(summaries.contains("Files already present in your device: 0")) << summaries.toStdString();
    EXPECT_TRUE(secretFiles().isEmpty()) << secretFiles().join(' ').toStdString();
}

TEST_F(LegacyLocalJobsEndToEnd, AVersionComesBackFromTheDriveAndAMissingCopyFails)
{
    TestFiles::write(tree + "/notes.txt", "kept on the drive");
    TestFiles::write(tree + "/other.txt", "not asked for");
    writeLocalSet({tree});
    start();
    ASSERT_TRUE(waitForEnd()) << daemonTrace().right(4000).toStdString();
    ASSERT_EQ(states().last(), "Success") << daemonTrace().right(3000).toStdString();

    const QString into = w.home() + "/Versions";
    setRestorePath(into);
    link.clear();
    startVersionRestore("/" + w.computer + tree + "/notes.txt");
    ASSERT_TRUE(waitForEnd("IntLocalRestore", "IntRestore")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntLocalRestore"), (QStringList{"Start", "Success"})) << daemonTrace().right(3000).toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(into + "/notes.txt"), QByteArray("kept on the drive"));
    EXPECT_FALSE(QFile::exists(into + "/other.txt"));
    EXPECT_TRUE(secretFiles().isEmpty()) << secretFiles().join(' ').toStdString();

    // A computer folder the drive does not hold is refused before any engine runs; a copy the
    // computer folder lacks fails in the engine: neither is a success.
    for (const QString &path : {QStringLiteral("/Elsewhere/notes.txt"), "/" + w.computer + tree + "/gone.txt"}) {
        link.clear();
        startVersionRestore(path);
        ASSERT_TRUE(waitForEnd("IntLocalRestore", "IntRestore")) << path.toStdString();
        EXPECT_EQ(states("IntLocalRestore").last(), "FailWithError") << path.toStdString();
        if (path.startsWith("/Elsewhere")) {
            EXPECT_TRUE(lastData("IntLocalRestore").value("ErrorString").toString().contains("is not on the drive"));
        }
    }
}

// A Wi-Fi device: the engine copies the larger files onto its mounted folder and the small ones
// reach it by WebDAV, whose root is the same device's application folder. A restore of the set
// and of one version reads both back from the mounted folder, with one engine on a device that is
// not the maker's own.
TEST_F(LegacyLocalJobsEndToEnd, AWifiDevicesBackupComesBackWholeFromTheDevice)
{
    ASSERT_TRUE(QDir().mkpath(drive + "/QuarvelLocal"));
    WebDavDevice device(drive + "/QuarvelLocal");
    ASSERT_TRUE(device.isRunning());
    QVariantMap table = w.world.bundle.table();
    table.insert("ProfileHomeFolderPath", w.root() + "/homes/%@");
    table.insert("QuarvelWifiWebdavURL", device.urlFormat());
    ASSERT_TRUE(PropertyList::write(w.world.bundle.bundlePath() + "/Localizable.plist", table));
    reloadZPLocalizedStringTable();

    const QMap<QString, QByteArray> files{{"/big.bin", QByteArray(3145728, 'B')},
                                          {"/docs/small.txt", "small file"},
                                          {"/docs/deep/tiny.txt", "tiny"}};
    for (auto it = files.begin(); it != files.end(); ++it)
        TestFiles::write(tree + it.key(), it.value());
    writeLocalSet({tree});
    qputenv(ConsoleUser::kOverrideVariable, w.profile.toUtf8());
    const std::shared_ptr<void> noConsoleUser(nullptr,
                                              [](void *) { qunsetenv(ConsoleUser::kOverrideVariable); });
    start(true);
    ASSERT_TRUE(waitForEnd()) << daemonTrace().right(4000).toStdString();
    ASSERT_EQ(states().last(), "Success") << daemonTrace().right(3000).toStdString();
    // The large file's copy is measured against its own bytes, the device's phase (whose records
    // may all fall within the pacing) against the small files' bytes.
    const QStringList totals = inProgressTotals();
    EXPECT_TRUE(totals.contains("3145728")) << totals.join(' ').toStdString();
    EXPECT_EQ(totals.count("3145728") + totals.count("14"), totals.size()) << totals.join(' ').toStdString();

    const QString into = w.home() + "/FromDevice";
    setRestorePath(into);
    const QString pc = "/" + w.computer;
    ASSERT_TRUE(PropertyList::write(
        w.profilePath("LocalRestoreSetSizePath"),
        QVariantList{QVariantMap{{"FileName", pc + tree}, {"FileType", "Folder"}, {"fileSize", "0"}}}));
    link.clear();
    link.send("BackupRestore", {{"State", "Start"},
                                {"JobType", "LocalIntRestore"},
                                {"UserName", w.user},
                                {"Profile", w.profile},
                                {"isLocalRestore", true},
                                {"isWifiRestore", true},
                                {"destDrive", drive},
                                {"mpcName", w.computer}});
    ASSERT_TRUE(waitForEnd("IntLocalRestore", "LocalIntRestore")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntLocalRestore").last(), "Success") << daemonTrace().right(3000).toStdString();
    const QString restored = into + "/" + QFileInfo(tree).fileName();
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(TestFiles::readOrMissing(restored + it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(daemonTrace().contains("Will not start Engine Two for Local restore"));

    const QString versions = w.home() + "/DeviceVersions";
    setRestorePath(versions);
    link.clear();
    startVersionRestore(pc + tree + "/docs/small.txt", true);
    ASSERT_TRUE(waitForEnd("IntLocalRestore", "IntRestore")) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states("IntLocalRestore"), (QStringList{"Start", "Success"})) << daemonTrace().right(3000).toStdString();
    EXPECT_EQ(TestFiles::readOrMissing(versions + "/small.txt"), QByteArray("small file"));
    EXPECT_TRUE(secretFiles().isEmpty()) << secretFiles().join(' ').toStdString();
}

// A dedup account's copy runs the dedup variant of the engine: with the plain one missing, the
// job still copies the set.
TEST_F(LegacyLocalJobsEndToEnd, ADedupAccountsCopyRunsTheDedupEngine)
{
    const auto setType = [this](AccountType type) {
        UserDS::userDsObject()->setShouldUpdateDedupType(true);
        UserDS::userDsObject()->setUserType(type, w.user);
        UserDS::userDsObject()->setShouldUpdateDedupType(false);
    };
    setType(AccountType::Dedup);
    const std::shared_ptr<void> plainAgain(nullptr, [setType](void *) { setType(AccountType::Plain); });
    ASSERT_TRUE(
        PropertyList::write(w.accountPath("DeviceInfoPath"),
                            QVariantMap{{"device_id", "0000dev-carol0000"}, {"server_root", "root9"}}));
    QVariantMap table = w.world.bundle.table();
    ASSERT_TRUE(QFileInfo(table.value("ExecuterPathDedupVorn").toString()).isExecutable());
    table.insert("ProfileHomeFolderPath", w.root() + "/homes/%@");
    table.insert("ExecuterPathVorn", w.root() + "/no-such-engine");
    ASSERT_TRUE(PropertyList::write(w.world.bundle.bundlePath() + "/Localizable.plist", table));
    reloadZPLocalizedStringTable();

    TestFiles::write(tree + "/a.txt", "dedup copy");
    writeLocalSet({tree});
    start();
    ASSERT_TRUE(waitForEnd()) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states().last(), "Success") << daemonTrace().right(3000).toStdString();
    EXPECT_EQ(lastData().value("succesFileCount"), "1");
}

TEST_F(LegacyLocalJobsEndToEnd, AnEmptyLocalSetFailsWithItsReason)
{
    writeLocalSet({});
    start();
    ASSERT_TRUE(waitForEnd()) << daemonTrace().right(4000).toStdString();
    EXPECT_EQ(states().last(), "FailWithError");
    EXPECT_TRUE(daemonTrace().contains("The local backup set is empty"));
    EXPECT_TRUE(QDir(drive).isEmpty()) << "nothing is made on the drive";
}

TEST(LegacyLocalJobPlannerSet, OnlyPlainAbsolutePathsOnceEach)
{
    EXPECT_EQ(LegacyLocalJobPlanner::backupSet(QVariantList{"/a/b/", "/a/b", "rel", "/a/../etc", "/x\ny", "/", "/c//d"}),
              (QStringList{"/a/b", "/"}));
}
