// A driver job put together as the engine runs it: a backup of a folder through both stand-in
// engines into the stand-in service and its restore into another folder, byte for byte; an
// rsync-kind account's backup into Debian's rsync daemon.
#include "tests/engine/driver/DriverTestSupport.h"
#include "tests/engine/driver/DriverTestWorld.h"
#include "tests/engine/enumeration/DedupChecksumCreatorTestAccess.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/RsyncDaemon.h"
#include "tests/support/TestFiles.h"

#include "standins/qvornutil/QvornRsyncFront.h"
#include "standins/service/ServiceFileStore.h"
#include "tests/support/WalkedProfileEnumeration.h"
#include "engine/database/DataBaseController.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseAdditions.h"
#include "common/database/QBDatabaseQueue.h"
#include "engine/driver/DriverJob.h"
#include "engine/enumeration/DedupChecksumCreator.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/enumeration/DedupFileEnumerationView.h"
#include "engine/foundation/ConnectedChannels.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/ProgressChannel.h"
#include "engine/operations/QuarvelOperationFileExcludeController.h"
#include "common/platform/PropertyList.h"
#include "common/platform/QVXattrWrapper.h"
#include "common/platform/SystemLocations.h"

#include <QCryptographicHash>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {

// The account's search as the stand-in service would answer it: every file below the searched
// folder of the backed-up set, found at once.
class SetSearch : public DriverRestoreSearchPort {
public:
    // `held`: files the account holds beyond the set's own (such as the side files of attributes).
    SetSearch(QObject *context, std::function<DriverRestoreSearchEvents *()> events, QStringList held = {})
        : mContext(context), mEvents(std::move(events)), mHeld(std::move(held))
    {
    }
    void setPathRoot(const QString &root) override { mRoot = root; }
    void setParentFolderPath(const QString &folder) override { mParent = folder; }
    void setSnapshotVersion(const QString &) override {}
    void setSearchKey(const QString &) override {}
    QString rootPath() const override { return mRoot; }
    QString parentFolder() const override { return mParent; }
    QString snapshotVersion() const override { return {}; }
    bool foundNothing() const override { return mFound == 0; }
    QString accountName() const override { return "carol"; }
    void startSearch() override
    {
        QVariantList items;
        QDirIterator it(mRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            items.append(QVariantMap{{"FileName", path}, {"FileSize", QFileInfo(path).size()}});
        }
        for (const QString &path : mHeld)
            if (path.startsWith(mRoot + "/"))
                items.append(QVariantMap{{"FileName", path}, {"FileSize", 0}});
        mFound = items.size();
        QTimer::singleShot(0, mContext, [events = mEvents, items] {
            if (auto *e = events()) {
                e->didReceiveData(items);
                e->didFinishSuccessfully();
            }
        });
    }
    void cancelSearch() override {}

private:
    QObject *mContext;
    std::function<DriverRestoreSearchEvents *()> mEvents;
    QStringList mHeld;
    QString mRoot, mParent;
    qsizetype mFound = 0;
};

// The web console's progress channels of a profile.
class ConsoleChannels : public ConnectedChannels {
public:
    void setStopOperation(bool) override {}
    QList<std::shared_ptr<ProgressChannel>> progressChannels() const override { return {progress}; }
    std::shared_ptr<ProgressChannel> progress = std::make_shared<ProgressChannel>();
};

struct Job {
    DriverTestWorld world;
    TablePaths paths;
    RecordingDriverLink link;
    QObject context;
    DriverState state;
    QString restoreDestination;
    // Where the Time Machine folders' attributes go after a backup.
    ClientQVXattrBackupManager::Account attributes;
    // Files the account's search finds beyond those of the set.
    QStringList heldFiles;
    std::unique_ptr<DriverJob> job;

    // A storage-service account on the service's port, or (rsync > 0) an rsync-kind account on
    // the rsync daemon's port.
    Job(const QString &engine, quint16 port, const QString &password, quint16 rsync = 0, int dedupType = 0,
        const QString &passwordFile = {}, const std::function<void(DriverJob::Parts &)> &adjust = {})
    {
        const QString root = world.root();
        paths.placeJobFolders(root);
        state.currentDaemonOperationProfile = world.profile();
        state.mIsVornUser = rsync == 0;
        state.mZephaneExecutorPath = engine;
        state.gServerName = "127.0.0.1";
        state.portNumber = QString("--port=%1").arg(port);
        state.guserName = rsync ? "carol" : "Carol";
        state.gPasswordString = password;
        state.mSessionFilePath = root + "/session.log";

        DriverJob::Parts parts{state, paths};
        parts.link = &link;
        parts.context = &context;
        parts.account = "Carol";
        parts.profile = world.profile();
        parts.lists = {root + "/lists", root + "/lists/List_%ld", root + "/lists/Small_%ld", world.profile()};
        parts.vornInputs = [this, dedupType] {
            DriverVornLauncher::Inputs in;
            in.dedup = dedupType != 0;
            in.accountUser = "Carol";
            in.accountServer = "127.0.0.1";
            in.defaultKey = true;
            in.restoreDestination = restoreDestination;
            return in;
        };
        parts.accountType = rsync ? 3 : dedupType;
        parts.dedupInputs = [engine, passwordFile] {
            return DriverDedupFlows::Account{engine, "Carol", "127.0.0.1", passwordFile, {}};
        };
        parts.dedupPauseScale = 0.01;
        parts.rsyncInputs = [this, rsync] {
            DriverRsyncLauncher::Inputs in;
            in.plainPort = QString::number(rsync);
            in.tunnelPort = in.plainPort;
            in.restorePlainPort = in.plainPort;
            in.accountUser = "carol";
            in.accountServer = "127.0.0.1";
            in.restoreDestination = restoreDestination;
            return in;
        };
        parts.makeSearch = [this]() -> std::unique_ptr<DriverRestoreSearchPort> {
            return std::make_unique<SetSearch>(
                &context, [this] { return job->runs().searchEvents(); }, heldFiles);
        };
        parts.quotaDetails = [] { return QVariantMap{{"USEDQUOTASIZE", "0"}, {"TOTALQUOTASIZE", "10"}}; };
        parts.attributeAccount = [this] { return attributes; };
        parts.timings.readInterval = std::chrono::milliseconds(50);
        parts.timings.settlePause = std::chrono::milliseconds(10);
        parts.timings.completionPause = std::chrono::milliseconds(10);
        if (adjust)
            adjust(parts);
        job = std::make_unique<DriverJob>(parts);
    }

    // A restore of the entries into an empty folder the profile's user may write, run to its end
    // without a failure report.
    void restore(const QList<DriverRestoreLists::Entry> &entries)
    {
        restoreDestination = world.root() + "/restored";
        QDir().mkpath(restoreDestination);
        ASSERT_EQ(job->runs().executeRestore(entries, restoreDestination), DriverRuns::Start::Started);
        ASSERT_TRUE(waitForTheEnd());
        EXPECT_FALSE(state.isFailureMessage) << readAll(state.mSessionFilePath).toStdString();
    }

    // The lines of both upload engines' lists.
    QString sentToEngines() const
    {
        return readAll(paths.paths.value("SchedulerSourceAFilePath")) +
               readAll(paths.paths.value("SchedulerSourceBFilePath"));
    }

    bool waitForTheEnd()
    {
        QDeadlineTimer deadline(120000);
        while (job->busy() && !deadline.hasExpired())
            zptest::serveEvents();
        job->runs().waitForLists();
        return !job->busy();
    }
};

// Files of 3,000 to 12,000 bytes, each with its own bytes.
QStringList makeSet(const QString &set)
{
    QStringList made;
    for (int i = 0; i < 4; ++i) {
        made << QString("%1/file-%2.bin").arg(set).arg(i);
        QByteArray bytes;
        for (int b = 0; b < 3000 * (i + 1); ++b)
            bytes.append(char((b * 7 + i) % 251));
        writeFile(made.last(), bytes);
    }
    return made;
}

QList<DriverRestoreLists::Entry> filesOf(const QStringList &paths)
{
    QList<DriverRestoreLists::Entry> entries;
    for (const QString &path : paths)
        entries.append({DriverRestoreLists::Entry::Type::File, path, QFileInfo(path).size()});
    return entries;
}

// Name to content of the files below a folder.
QMap<QString, QByteArray> tree(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(path.mid(folder.size()), file.readAll());
    }
    return files;
}

} // namespace

TEST(DriverJob, AFolderBackedUpThroughBothEnginesComesBackByteForByte)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw");
    Job job(StandinHarness::binary("qvornutil"), h.port(), "pw");
    const QString set = job.world.root() + "/set";
    const QStringList made = makeSet(set);
    job.state.mSelectedFilePaths = {set};

    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    EXPECT_EQ(ServiceFileStore(h.store()).fileCount("carol"), 4);

    // The files come back by name into an empty folder the profile's user may write.
    ASSERT_NO_FATAL_FAILURE(job.restore(filesOf(made)));
    EXPECT_EQ(tree(job.restoreDestination), tree(set)) << readAll(job.state.mSessionFilePath).toStdString();

    // The ended restore does not hold up the next backup.
    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
}

// With any exclusion rule of the account in force, a backup-set item given twice is walked once
// and its second copy counts as excluded.
TEST(DriverJob, ASetItemGivenTwiceIsWalkedOnceWhileExclusionRulesExist)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw");
    // The account's one rule names nothing of the set; the job loads it when it is made.
    bool written = false;
    Job job(StandinHarness::binary("qvornutil"), h.port(), "pw", 0, 0, {},
            [&written](DriverJob::Parts &parts) {
                QuarvelOperationFileExcludeController rules;
                rules.setUserName("Carol");
                rules.setProfileName(parts.profile);
                QDir().mkpath(QFileInfo(rules.settingsFilePath()).absolutePath());
                written = PropertyList::write(
                    rules.settingsFilePath(),
                    QVariantMap{{"Carol", QVariantMap{{"User specified Exclusion",
                                                       QVariantMap{{"/nowhere/of/this/set", true}}},
                                                      {"Hidden", false}}}});
            });
    ASSERT_TRUE(written);
    const QString set = job.world.root() + "/set";
    const QStringList made = makeSet(set);
    job.state.mSelectedFilePaths = {set, set};

    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    const QString sent = job.sentToEngines();
    for (const QString &file : made)
        EXPECT_EQ(sent.count(file), 1) << sent.toStdString();
    EXPECT_TRUE(job.state.mISFileExcluded);
    EXPECT_EQ(job.state.mExcludedFiles, QStringList{set});
}

// An account whose settings name no rule loses nothing of its set: hidden files stay in while
// their switch is unset, and names the other job paths leave out by default go too.
TEST(DriverJob, AnAccountWithoutRulesSendsHiddenAndDefaultExcludedNames)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw");
    Job job(StandinHarness::binary("qvornutil"), h.port(), "pw");
    const QString set = job.world.root() + "/set";
    QStringList made;
    for (const char *name : {"plain.txt", ".hidden.txt", ".hidden-folder/inside.txt", "notes.previous",
                             "Cloud-Drive/copy.txt"}) {
        made << set + "/" + name;
        writeFile(made.last(), QByteArray(name));
    }
    job.state.mSelectedFilePaths = {set};

    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    const QString sent = job.sentToEngines();
    for (const QString &file : made)
        EXPECT_TRUE(sent.contains(file)) << file.toStdString() << "\n" << sent.toStdString();
    EXPECT_FALSE(job.state.mISFileExcluded);
}

// An account that keeps one folder per computer: every engine's files land in this computer's
// folder of the account, none beside it; the web console's progress channel of the profile hears
// the files as they go.
TEST(DriverJob, AMultipleComputerAccountsBackupLandsInTheComputersFolder)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw");
    Job job(StandinHarness::binary("qvornutil"), h.port(), "pw");
    PropertyList::write(job.paths.place("MultiplePCStateFilePath", job.world.root(), "MultiplePC.plist"),
                        QVariantMap{{"Carol", QVariantMap{{"EnableMultipleMacBackupKey", "1"},
                                                          {"MultipleMacFolderName", "MyMac"}}}});
    job.state.gQuarvelUserName = "Carol";
    const QString set = job.world.root() + "/set";
    makeSet(set);
    job.state.mSelectedFilePaths = {set};
    const auto console = std::make_shared<ConsoleChannels>();
    UserDS::userDsObject()->addConnChannel(console, job.world.profile());

    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    {
        // As if the run's last console item went out long ago: the first file is heard at once.
        std::lock_guard lock(job.state.lock());
        job.state.remoteProgressInterval = QDateTime();
    }
    ASSERT_TRUE(job.waitForTheEnd());
    UserDS::userDsObject()->removeConnChannelsforProfile(job.world.profile());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    const QStringList items = console->progress->requestQueue().items();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_TRUE(items.first().contains("file-")) << items.first().toStdString();
    ServiceFileStore store(h.store());
    QStringList stored;
    for (const ServiceBucket::Entry &entry : store.bucket("carol", "home").list("/", true, false))
        stored << entry.path;
    EXPECT_EQ(stored.size(), 4) << stored.join(' ').toStdString();
    for (const QString &path : stored)
        EXPECT_TRUE(path.startsWith("/MyMac" + set + "/")) << path.toStdString();
}

// A Time Machine folder in the set: after the backup its entries' attributes reach the account as
// side files beside the data, uploaded from the job's staging folder; a restore of the folder brings
// data and side files back, and the side files put the user attributes back on the restored entries.
TEST(DriverJob, ABackedUpTimeMachineFoldersAttributesComeBackWithItsRestore)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw");
    Job job(StandinHarness::binary("qvornutil"), h.port(), "pw");
    const QString database = job.world.root() + "/set/Backups.backupdb";
    writeFile(database + "/Mac/state.bin", "state");
    writeFile(database + "/Mac/Snap/inner.bin", "inner");
    if (!QVXattrWrapper::setData("host-1", "user.backupd.HostUUID", database + "/Mac", false))
        GTEST_SKIP() << "the temporary file system takes no user extended attributes";
    const QMap<QString, QMap<QString, QByteArray>> attributes{
        {"Mac", {{"user.backupd.HostUUID", "host-1"}}},
        {"Mac/state.bin", {{"user.a", QByteArray("\x00\x01\xff", 3)}, {"user.b", "2"}}},
        {"Mac/Snap", {{"user.backupd.SnapshotState", "4"}}},
    };
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        ASSERT_TRUE(QVXattrWrapper::setAllXattributes(it.value(), database + "/" + it.key(), false));
    job.attributes.userName = "carol";
    job.attributes.encodedPassword = "QVE1" + QString::fromLatin1(QByteArray("pw").toBase64());
    job.attributes.storageServer = "127.0.0.1";
    job.attributes.port = QString("--port=%1").arg(h.port());
    job.attributes.isDefaultKey = true;
    job.attributes.executable = StandinHarness::binary("qvornutil");
    job.attributes.profile = job.world.profile();
    // A path inside the database is cut back to the database itself.
    job.state.mSelectedFilePaths = {database + "/Mac"};

    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    const QString staging = job.paths.paths["RootUserFolder"] + "/TimeMachine/1";
    EXPECT_TRUE(QFileInfo::exists(staging + "/.__Mac.idxlist")) << staging.toStdString();
    // The two data files and the side file of "Mac".
    EXPECT_EQ(ServiceFileStore(h.store()).fileCount("carol"), 3)
        << readAll(job.state.mSessionFilePath).toStdString();

    // The account's search finds the side file with the folder's files.
    job.heldFiles = {database + "/.__Mac.idxlist"};
    ASSERT_NO_FATAL_FAILURE(job.restore({{DriverRestoreLists::Entry::Type::Folder, database, 0}}));
    const QString location = job.restoreDestination;
    const QString restored = location + "/Backups.backupdb";
    ASSERT_TRUE(QFileInfo::exists(restored + "/.__Mac.idxlist"))
        << QStringList(tree(location).keys()).join(' ').toStdString();

    // A side file that names an entry through a link to a file outside the location, or
    // attributes outside the user namespace, changes nothing there.
    const QString outside = job.world.root() + "/outside.txt";
    writeFile(outside, "outside");
    ASSERT_TRUE(QFile::link(outside, restored + "/Link"));
    PropertyList::write(restored + "/.__Link.idxlist",
                        QVariantMap{{"Link", QVariantMap{{"user.evil", QByteArray("1")}}}});
    QVariantMap side = PropertyList::read(restored + "/.__Mac.idxlist").toMap();
    QVariantMap ofState = side.value("state.bin").toMap();
    ofState.insert("trusted.evil", QByteArray("1"));
    side.insert("state.bin", ofState);
    side.insert("../../outside.txt", QVariantMap{{"user.evil", QByteArray("1")}});
    ASSERT_TRUE(PropertyList::write(restored + "/.__Mac.idxlist", side));

    // What the reports of a restore run do: the restored entries' folders are searched for
    // Time Machine folders and their attributes put back.
    const DriverAttributes::Reset reset = DriverAttributes::saverReset(location);
    for (const QString &folder : DriverAttributes::restoredFolders({database}, location, true))
        DriverAttributes::restoreXattributes(folder, location, reset);
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        EXPECT_EQ(QVXattrWrapper::allXattributes(restored + "/" + it.key(), false), it.value())
            << it.key().toStdString();
    EXPECT_TRUE(QVXattrWrapper::allXattributes(outside, false).isEmpty());
    QFile::remove(restored + "/Link");
    EXPECT_EQ(tree(restored), tree(database)) << QStringList(tree(restored).keys()).join(' ').toStdString();
}

TEST(DriverJob, AFolderTreeRestoredBySearchKeepsItsPaths)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw");
    Job job(StandinHarness::binary("qvornutil"), h.port(), "pw");
    const QString set = job.world.root() + "/set";
    makeSet(set);
    makeSet(set + "/inner/deeper");
    job.state.mSelectedFilePaths = {set};
    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_EQ(ServiceFileStore(h.store()).fileCount("carol"), 8);

    // The folder's files are searched and the folder comes back below the location, tree and bytes.
    job.restoreDestination = job.world.root() + "/restored";
    QDir().mkpath(job.restoreDestination);
    ASSERT_EQ(job.job->runs().executeRestore({{DriverRestoreLists::Entry::Type::Folder, set, 0}}, job.restoreDestination),
              DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    EXPECT_EQ(tree(job.restoreDestination + "/set"), tree(set))
        << QStringList(tree(job.restoreDestination).keys()).join(' ').toStdString();
}

namespace {

// A writable daemon module in the harness's folder, chrooted where the daemon can be.
bool startWritableModule(RsyncDaemon &daemon, const StandinHarness &h, const QString &module)
{
    QDir().mkpath(module);
    return daemon.start(QvornRsyncFront::rsyncProgram(), h.root(), module, RsyncDaemon::Options::writable());
}

} // namespace

TEST(DriverJob, AnRsyncAccountsFolderGoesToItsDaemonAndComesBack)
{
    if (QvornRsyncFront::rsyncProgram().isEmpty())
        GTEST_SKIP() << "rsync is not installed (scripts/setup installs it)";
    StandinHarness::ensureApplication();
    StandinHarness h;
    const QString module = h.path("module");
    RsyncDaemon daemon;
    ASSERT_TRUE(startWritableModule(daemon, h, module)) << daemon.errorText().toStdString();
    Job job(StandinHarness::binary("qvornutil"), 0, "pw", daemon.port());
    const QString set = job.world.root() + "/set";
    const QStringList made = makeSet(set);
    job.state.mSelectedFilePaths = {set};

    // Both engines' lists reach the daemon and the run ends on its own.
    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    EXPECT_EQ(tree(module + set), tree(set)) << "the set below the module, by its full paths";
    // The engines' per-file lines reached the job: every file counts as backed up.
    EXPECT_EQ(job.state.mSuccessCount, made.size()) << readAll(job.state.mSessionFilePath).toStdString();

    if (const QString why = RsyncDaemon::chrootUnavailable(); !why.isEmpty())
        GTEST_SKIP() << "the restore " << why.toStdString();
    // The files come back from the computer's folder on the daemon, each list naming its folder.
    ASSERT_NO_FATAL_FAILURE(job.restore(filesOf(made)));
    EXPECT_EQ(tree(job.restoreDestination), tree(set))
        << QStringList(tree(job.restoreDestination).keys()).join(' ').toStdString();
}

// With the engine's preferences asking for the tunnel, the backup of an rsync account starts it
// (a stand-in program that keeps the configuration it is given) before its engines connect.
TEST(DriverJob, AnRsyncAccountsBackupStartsItsTunnelWhenThePreferencesAskForIt)
{
    if (QvornRsyncFront::rsyncProgram().isEmpty())
        GTEST_SKIP() << "rsync is not installed (scripts/setup installs it)";
    StandinHarness::ensureApplication();
    StandinHarness h;
    const QString module = h.path("module");
    RsyncDaemon daemon;
    ASSERT_TRUE(startWritableModule(daemon, h, module)) << daemon.errorText().toStdString();
    Job job(StandinHarness::binary("qvornutil"), 0, "pw", daemon.port());
    const QString root = job.world.root();
    PropertyList::write(job.paths.paths.value("DeamonPreferencePath"), QVariantMap{{"SKeyL", true}});
    const QString kept = root + "/tunnel-configuration";
    const QString program = root + "/tunnel";
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\ncp \"$1\" \"%1.part\" && mv \"%1.part\" \"%1\"\n").arg(kept).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    job.paths.paths["SchedulerSTunnelPath"] = program;
    job.paths.place("SchedulerSTunnelConfName", root + "/stunnel", "stunnel.conf");
    job.paths.place("SchedulerSTunnelPIDName", root + "/stunnel", "stunnel.pid");
    const QString set = root + "/set";
    makeSet(set);
    job.state.mSelectedFilePaths = {set};

    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    QDeadlineTimer deadline(30000);
    while (!QFile::exists(kept) && !deadline.hasExpired())
        zptest::serveEvents();
    ASSERT_TRUE(QFile::exists(kept)) << "the tunnel was not started";
    EXPECT_TRUE(readAll(kept).contains("connect = 127.0.0.1:")) << readAll(kept).toStdString();
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
}

namespace {

// Who walks the set for the dedup flow: the recorded stand-in above, or the enumeration the engine
// installs, whose checksum runs go through the stand-in's dedup engine.
enum class Walker { Recorded, Engine };

// The engine's backup-state database of the account, made in the profile's home, and the walked
// set's rows in it: one row per file with its checksum, `synced` rows already backed up.
struct DedupDatabase {
    DedupDatabase(const QString &user, const QString &profile, AccountType type = AccountType::Dedup,
                  Walker walker = Walker::Recorded)
        : user(user), profile(profile), walker(walker)
    {
        UserDS *registry = UserDS::userDsObject();
        registry->setShouldUpdateDedupType(true);
        registry->setUserType(type, user);
        registry->setShouldUpdateDedupType(false);
        // The account's type decides the database's tables: only type 1 has a checksum table.
        registry->setDatabaseControllerFactory([type](const QString &u, const QString &p, bool dedup) {
            DataBaseController::AccountServices services;
            services.homeFolder = SystemLocations::homeDirectoryForProfile(p);
            services.typeOfUser = [type] { return type; };
            auto controller = std::make_shared<DataBaseController>(u, p, services);
            EXPECT_TRUE(controller->initializeMainDataBase(dedup));
            return controller;
        });
        if (walker == Walker::Engine) {
            installProfileEnumeration();
            DedupChecksumCreator::Timings timings;
            timings.stopPoll = std::chrono::milliseconds(20);
            DedupChecksumCreatorTestAccess::install(timings);
            return;
        }
        ProfileEnumeration::setHooks({.find = [this](const QString &, const QString &, const QString &) {
                                          return std::static_pointer_cast<ProfileEnumeration>(walk);
                                      },
                                      .create = {}});
    }
    ~DedupDatabase()
    {
        if (walker == Walker::Engine) {
            if (const auto held = UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, "Online"))
                held->stopEnumeration();
            UserDS::userDsObject()->removeEnumerationControllerForProfile(profile, "Online");
            DedupChecksumHandOver::setShared(nullptr);
        }
        ProfileEnumeration::setHooks({});
        UserDS::userDsObject()->setDatabaseControllerFactory(nullptr);
    }
    void add(const QStringList &paths, const QSet<QString> &synced = {})
    {
        const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        ASSERT_NE(database, nullptr);
        database->qbdbq()->inTransaction([&](QBDatabase *db, bool *) {
            for (const QString &path : paths) {
                const qsizetype slash = path.lastIndexOf('/');
                const QString folder = "'" + path.left(slash) + "/'";
                db->executeUpdate("INSERT OR IGNORE INTO zpfolder (NAME, SEEK_ID) VALUES (?, ?)", folder, QString("fs"));
                const qint64 dirid = longForQuery(*db, "SELECT DIRID FROM zpfolder WHERE NAME = ?", folder);
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                const QString checksum = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
                EXPECT_TRUE(db->executeUpdate(
                    "INSERT INTO zpfile (DIRID, NAME, FILE_LMD, FILE_SIZE, BACKUP_STATUS, BKSET_NAME, HASH_VALUE, "
                    "EXCLUDED, CONSIDERED, SEEK_ID, FULLPATHSEEK_ID, LINK_CONSIDERED, CDP_CONSIDERED) VALUES "
                    "(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                    dirid, "'" + path.mid(slash + 1) + "'", QString("01-15-2024 10:00:00"), QFileInfo(path).size(),
                    synced.contains(path) ? 0 : 1, "Default Backupset_" + profile, checksum, 0, 1, QString("s"),
                    "p:" + path, 0, 0))
                    << db->lastErrorMessage().toStdString();
            }
        });
    }
    QString user, profile;
    Walker walker;
    std::shared_ptr<WalkedProfileEnumeration> walk = std::make_shared<WalkedProfileEnumeration>();
};

} // namespace

// The upload engines' command lines, one a line, that the engine notes before it runs.
QStringList uploadCommandLines(const QString &notes, const TablePaths &paths)
{
    QStringList lines;
    for (const QString &line : readAll(notes).split('\n', Qt::SkipEmptyParts))
        if (line.contains(paths.paths.value("SchedulerSourceAFilePath")) ||
            line.contains(paths.paths.value("SchedulerSourceBFilePath")))
            lines << line;
    return lines;
}

// A dedup account of the database-fed kind: the walked set's files still to send leave the database
// as dedup lines for both engines, the file already backed up is counted in sync and never sent,
// and the sent files come back byte for byte. While the status file leaves the flows on the
// engines are asked for seek ids; once it turns them off, the walked set goes without.
TEST(DriverJob, ADedupAccountsWalkedSetIsSentFromTheDatabaseAndComesBack)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw");
    // The engine notes its command line, then runs as the stand-in.
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    const QString notes = scripts.path() + "/commands.txt";
    const QString engine = scripts.path() + "/engine.sh";
    writeFile(engine, "#!/bin/sh\necho \"$*\" >> " + TestFiles::shellWord(notes) + "\nexec " +
                          TestFiles::shellWord(StandinHarness::binary("qvornutil")) + " \"$@\"\n");
    QFile::setPermissions(engine, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    bool flowsOn = true;
    Job job(engine, h.port(), "pw", 0, 2, {},
            [&flowsOn](DriverJob::Parts &parts) { parts.dedupFlowsOn = [&flowsOn] { return flowsOn; }; });
    DedupDatabase database("Carol", job.world.profile());
    const QString set = job.world.root() + "/set";
    const QStringList made = makeSet(set);
    ASSERT_NO_FATAL_FAILURE(database.add(made, {made.last()}));
    // The file already backed up is on the account from an earlier run.
    StandinHarness::EngineRun earlier =
        h.runEngine({"--files-from=" + h.writeList("File_0", {made.last()}), "--relative", "--xml-output",
                     "--encode", "--password-file=" + h.secretFile("pw", "pw"),
                     QString("--port=%1").arg(h.port()), "/", "carol@127.0.0.1::home"});
    ASSERT_EQ(earlier.exitCode, 0) << earlier.errText().toStdString();
    job.state.mSelectedFilePaths = {set};

    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    // The session log names the set the job was given, as a walked job's does.
    EXPECT_TRUE(readAll(job.state.mSessionFilePath).contains("\nContents of the Backup set: \n" + set + "\n"))
        << readAll(job.state.mSessionFilePath).toStdString();
    EXPECT_EQ(database.walk->walks, 1);
    EXPECT_EQ(ServiceFileStore(h.store()).fileCount("carol"), 4);
    const QString sent = job.sentToEngines();
    EXPECT_FALSE(sent.contains(made.last() + ":")) << sent.toStdString();
    for (const QString &file : made.mid(0, 3))
        EXPECT_TRUE(sent.contains(file + ":")) << sent.toStdString();

    QStringList commands = uploadCommandLines(notes, job.paths);
    ASSERT_FALSE(commands.isEmpty()) << readAll(notes).toStdString();
    for (const QString &command : commands)
        EXPECT_TRUE(command.contains(" --seekid --nick-name=")) << command.toStdString();

    // The whole set comes back, the file that was not sent again too.
    ASSERT_NO_FATAL_FAILURE(job.restore(filesOf(made)));
    EXPECT_EQ(tree(job.restoreDestination), tree(set))
        << QStringList(tree(job.restoreDestination).keys()).join(' ').toStdString();

    QFile::remove(notes);
    flowsOn = false;
    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    commands = uploadCommandLines(notes, job.paths);
    ASSERT_FALSE(commands.isEmpty()) << readAll(notes).toStdString();
    for (const QString &command : commands) {
        EXPECT_FALSE(command.contains("--seekid")) << command.toStdString();
        EXPECT_TRUE(command.contains(" --nick-name=")) << command.toStdString();
    }
}

// A storage account's online backup while the flows are on: the set is walked again into the
// emptied backup-state database and the walked files go to the engines from its pages; with the
// flows off the job walks the set itself and leaves the database alone.
TEST(DriverJob, AStorageAccountsSetIsFedFromANewWalkIntoTheDatabaseAndComesBack)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw");
    bool flowsOn = false;
    Job job(StandinHarness::binary("qvornutil"), h.port(), "pw", 0, 0, {},
            [&flowsOn](DriverJob::Parts &parts) { parts.dedupFlowsOn = [&flowsOn] { return flowsOn; }; });
    DedupDatabase database("Carol", job.world.profile(), AccountType::Plain, Walker::Engine);
    const QString set = job.world.root() + "/set";
    const QStringList made = makeSet(set);
    job.state.mSelectedFilePaths = {set};
    // The new walk takes the set from the profile's backup set, as the scheduled job does.
    const QString setFile = job.world.homes() + "/" + job.world.profile() + "/.local/share/Quarvel/Carol/Backupset.plist";
    QDir().mkpath(QFileInfo(setFile).absolutePath());
    ASSERT_TRUE(PropertyList::write(setFile, QStringList{set}));
    const auto walked = [&] {
        const auto db = UserDS::userDsObject()->dbControllerForUser("Carol", job.world.profile());
        return db ? db->getFileCountAndFileSizeForProfile(job.world.profile(), "Online").value("fileCount").toInt() : -1;
    };

    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    EXPECT_EQ(ServiceFileStore(h.store()).fileCount("carol"), 4);
    EXPECT_EQ(walked(), 0) << "the job's own walk writes no database";

    // A fifth file: only the database-fed run can send it, and its totals are the database's.
    writeFile(set + "/late.bin", QByteArray(5000, 'l'));
    flowsOn = true;
    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    EXPECT_EQ(walked(), 5) << "the set was walked into the database";
    EXPECT_EQ(job.state.mTotalFileCount, 5);
    EXPECT_EQ(job.state.totaFileCount, 5u) << "every walked file was handed to the engines";
    EXPECT_EQ(ServiceFileStore(h.store()).fileCount("carol"), 5);

    ASSERT_NO_FATAL_FAILURE(job.restore(filesOf(made + QStringList{set + "/late.bin"})));
    EXPECT_EQ(tree(job.restoreDestination), tree(set))
        << QStringList(tree(job.restoreDestination).keys()).join(' ').toStdString();
}

// A dedup account of the checksum-and-link kind: a file whose content the account already holds
// is linked, the others are uploaded.
TEST(DriverJob, ATypeOneDedupAccountLinksHeldContentAndUploadsTheRest)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw", 1);
    const QString password = h.secretFile("pw", "pw");
    Job job(StandinHarness::binary("qvornutil-dedup"), h.port(), "pw", 0, 1, password);
    DedupDatabase database("Carol", job.world.profile(), AccountType::DedupDBFetch);
    const QString set = job.world.root() + "/set";
    const QStringList made = makeSet(set);

    // The computer's first backup holds one file's content under another name.
    const QString elsewhere = job.world.root() + "/elsewhere/copy.bin";
    QFile original(made[1]);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray held = original.readAll();
    writeFile(elsewhere, held);
    auto pad = [](qint64 n) { return QString::number(n).rightJustified(20, '0'); };
    const QString md5 = QCryptographicHash::hash(held, QCryptographicHash::Md5).toHex();
    StandinHarness::EngineRun first = h.runEngine(
        {"--files-from=" + h.writeList("File_0", {QString("%1:%2$%3$%4$f9$d9$p9").arg(elsewhere, md5, pad(1577934245), pad(held.size()))}),
         "--relative", "--xml-output", "--encode", "--password-file=" + password, "--device-id=DEV1",
         "--nick-name=Mac", QString("--port=%1").arg(h.port()), "/", "carol@127.0.0.1::home"},
        30000, "qvornutil-dedup");
    ASSERT_EQ(first.exitCode, 0) << first.errText().toStdString();

    ASSERT_NO_FATAL_FAILURE(database.add(made));
    job.state.userDeviceId = "DEV1";
    job.state.mSelectedFilePaths = {set};
    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
    EXPECT_EQ(job.state.mFailureCount, 0) << readAll(job.state.mSessionFilePath).toStdString();
    // The held content never reaches the upload engines' lists; the others do.
    const QString uploaded = job.sentToEngines();
    EXPECT_FALSE(uploaded.contains(made[1] + ":")) << uploaded.toStdString();
    for (const QString &file : {made[0], made[2], made[3]})
        EXPECT_TRUE(uploaded.contains(file + ":")) << uploaded.toStdString();
    EXPECT_EQ(ServiceFileStore(h.store()).fileCount("carol"), 5);
    // The held file is settled as in sync: the session log names only the uploaded ones.
    EXPECT_FALSE(readAll(job.state.mSessionFilePath).contains(made[1]))
        << readAll(job.state.mSessionFilePath).toStdString();

    // The whole set comes back from the computer's files, the linked one too, byte for byte.
    ASSERT_NO_FATAL_FAILURE(job.restore(filesOf(made)));
    EXPECT_EQ(tree(job.restoreDestination), tree(set))
        << QStringList(tree(job.restoreDestination).keys()).join(' ').toStdString();
}

// An account that cannot tell which computer is meant refuses the engines at once: the run ends
// with the re-login text and the application is told, without walking the retry schedule.
TEST(DriverJob, AnUnknownComputerEndsTheRunWithoutRetries)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw", 1, {"--computer", "DEV1=Mac", "--computer", "DEV2=Other"});
    const QString password = h.secretFile("pw", "pw");
    Job job(StandinHarness::binary("qvornutil-dedup"), h.port(), "pw", 0, 1, password);
    job.state.gQuarvelUserName = "Carol";
    DedupDatabase database("Carol", job.world.profile(), AccountType::DedupDBFetch);
    const QString set = job.world.root() + "/set";
    const QStringList made = makeSet(set);
    ASSERT_NO_FATAL_FAILURE(database.add(made));
    const QString refusal =
        "Unable to perform backup operation.Please Re-Login.\nReason: Failed to get the device information";
    auto told = [&job] {
        std::lock_guard lock(job.link.mutex);
        int count = 0;
        for (const QVariant &sent : job.link.applications)
            count += sent.toMap().value("message").toMap().value("type") == "InvalidDeviceId";
        return count;
    };

    // A backup from a computer that has no device id yet: the account has two and cannot tell.
    job.state.mSelectedFilePaths = {set};
    ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_EQ(readAll(job.state.mSessionFilePath).count(refusal), 1)
        << readAll(job.state.mSessionFilePath).toStdString();
    EXPECT_EQ(job.state.mFailureCount, 0);
    EXPECT_GE(told(), 1);
    EXPECT_EQ(job.state.mRetryCountEngine1, 0);
    EXPECT_EQ(job.state.mRetryCountEngine2, 0);
    EXPECT_EQ(ServiceFileStore(h.store()).fileCount("carol"), 0);

    // The restore names no computer either: its engines' sessions are refused the same way (each
    // engine that was refused says so).
    const int before = told();
    job.restoreDestination = job.world.root() + "/restored";
    QDir().mkpath(job.restoreDestination);
    ASSERT_EQ(job.job->runs().executeRestore(filesOf(made), job.restoreDestination),
              DriverRuns::Start::Started);
    ASSERT_TRUE(job.waitForTheEnd());
    EXPECT_GT(readAll(job.state.mSessionFilePath).count(refusal), 1)
        << readAll(job.state.mSessionFilePath).toStdString();
    EXPECT_GT(told(), before);
    EXPECT_EQ(job.state.mRetryCountEngine1, 0);
    EXPECT_EQ(job.state.mRetryCountEngine2, 0);
    EXPECT_TRUE(tree(job.restoreDestination).isEmpty());
}

// The engine's own walk of a dedup account of either kind: the set the account's order file names
// is walked into the backup-state database by the enumeration the engine installs, its rows get
// their data from the dedup engine's checksum runs, and the job sends them from there; the set
// comes back byte for byte, and a second backup finds every file in sync and sends nothing.
TEST(DriverJob, ADedupAccountsSetWalkedByTheEngineIsSentOnceAndComesBack)
{
    StandinHarness::ensureApplication();
    for (const int type : {2, 1}) {
        SCOPED_TRACE(type);
        StandinHarness h;
        ASSERT_TRUE(h.startService());
        // The checksum-and-link kind knows this computer by its device id.
        const bool linked = type == 1;
        if (linked)
            h.createAccount("carol", "pw", 1, {"--computer", "DEV1=Mac"});
        else
            h.createAccount("carol", "pw");
        Job job(StandinHarness::binary(linked ? "qvornutil-dedup" : "qvornutil"), h.port(), "pw", 0, type,
                linked ? h.secretFile("pw", "pw") : QString());
        job.state.gQuarvelUserName = "Carol";
        job.state.userDeviceId = linked ? "DEV1" : "";
        const QString tablePath = job.world.bundle().bundlePath() + "/Localizable.plist";
        QVariantMap table = PropertyList::read(tablePath).toMap();
        table.insert("ExecuterPathDedupVorn", StandinHarness::binary("qvornutil-dedup"));
        const QString volumes = job.world.root() + "/volumes";
        QDir().mkpath(volumes);
        table.insert("VolumesRootPath", volumes);
        ASSERT_TRUE(PropertyList::write(tablePath, table));
        reloadZPLocalizedStringTable();
        DedupDatabase database("Carol", job.world.profile(), linked ? AccountType::DedupDBFetch : AccountType::Dedup,
                               Walker::Engine);
        const QString set = job.world.root() + "/set";
        const QStringList made = makeSet(set);
        // The set as the application leaves it for the walk of a dedup account.
        const QString order =
            job.world.homes() + "/" + job.world.profile() + "/.local/share/Quarvel/Carol/DedupBackupsetOrder.plist";
        QDir().mkpath(QFileInfo(order).absolutePath());
        ASSERT_TRUE(PropertyList::write(order, QVariantMap{{"0", set}}));
        job.state.mSelectedFilePaths = {set};

        ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
        ASSERT_TRUE(job.waitForTheEnd());
        EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
        EXPECT_EQ(ServiceFileStore(h.store()).fileCount("carol"), 4) << readAll(job.state.mSessionFilePath).toStdString();
        const QString sent = job.sentToEngines();
        for (const QString &file : made)
            EXPECT_TRUE(sent.contains(file + ":")) << sent.toStdString();

        ASSERT_NO_FATAL_FAILURE(job.restore(filesOf(made)));
        EXPECT_EQ(tree(job.restoreDestination), tree(set))
            << QStringList(tree(job.restoreDestination).keys()).join(' ').toStdString();

        // The set is walked again and found in sync: no file goes to the engines. A drive of the
        // set that is gone is recorded for the job's summary and report.
        for (const char *key : {"SchedulerSourceAFilePath", "SchedulerSourceBFilePath"})
            QFile::remove(job.paths.paths.value(key));
        ASSERT_TRUE(PropertyList::write(order, QVariantMap{{"0", set}, {"1", volumes + "/GoneDrive/docs"}}));
        job.state.mSelectedFilePaths = {set, volumes + "/GoneDrive/docs"};
        ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
        ASSERT_TRUE(job.waitForTheEnd());
        EXPECT_FALSE(job.state.isFailureMessage) << readAll(job.state.mSessionFilePath).toStdString();
        EXPECT_FALSE(job.sentToEngines().contains(set)) << job.sentToEngines().toStdString();
        EXPECT_EQ(job.state.mFileInSyncCount, 4);
        EXPECT_EQ(job.state.ejectedVolumeSetForScheduleBackup, QSet<QString>{volumes + "/GoneDrive"});
        EXPECT_EQ(ServiceFileStore(h.store()).fileCount("carol"), 4);
    }
}

// A scheduled backup looks at its cut-off time each time engine output arrives: within the minute
// the cut-off names (at most 30 s ahead) the run stops there and says why; a minute later the
// same run goes through to its end.
TEST(DriverJob, AScheduledBackupStopsAtItsCutoffThroughItsOutput)
{
    StandinHarness::ensureApplication();
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("carol", "pw");
    const QDateTime cut(QDate::currentDate(), QTime(22, 15, 40));
    struct Case {
        const char *name;
        QTime now;
        bool stops;
    };
    for (const Case &c : {Case{"in the cut-off's minute", QTime(22, 15, 10), true},
                          Case{"a minute later", QTime(22, 16, 0), false}}) {
        SCOPED_TRACE(c.name);
        Job job(StandinHarness::binary("qvornutil"), h.port(), "pw", 0, 0, {}, [&](DriverJob::Parts &parts) {
            parts.environment.notificationDetails = [cut] {
                return QVariantMap{{"EnableCutoffTimeKey", true}, {"CutoffTimeKey", cut}};
            };
            parts.clock = [now = c.now] { return now; };
        });
        const QString set = job.world.root() + "/set";
        makeSet(set);
        job.state.mSelectedFilePaths = {set};
        job.state.mISScheduleBackup = true;
        auto item = std::make_shared<QuarvelScheduleItem>();
        item->setScheduleTime(cut.addSecs(-3600));
        job.state.gCurrentSchedule = item;
        job.state.gQuarvelUserName = "Carol";

        const qint64 before = ServiceFileStore(h.store()).fileCount("carol");
        ASSERT_EQ(job.job->runs().executeBackup(), DriverRuns::Start::Started);
        ASSERT_TRUE(job.waitForTheEnd());
        const QString session = readAll(job.state.mSessionFilePath);
        EXPECT_EQ(session.contains("Backup stopped due to cut-off time"), c.stops) << session.toStdString();
        if (!c.stops) {
            EXPECT_EQ(ServiceFileStore(h.store()).fileCount("carol") - before, 4);
        }
    }
}

// An engine asked to start again on a list that is gone starts nothing and ends the job as
// failed once the list walk is done: the session says so, the job is no longer running, and a
// new job may start. Both kinds of account end the same way.
TEST(DriverJob, AnEnginesNextListGoneEndsTheJobAsFailed)
{
    StandinHarness::ensureApplication();
    for (const quint16 rsync : {quint16(0), quint16(1)}) {
        SCOPED_TRACE(rsync ? "rsync account" : "storage account");
        Job job("/bin/false", 1, "pw", rsync);
        job.state.mFilesEnumerationDone = true;
        job.state.mIsBackupRunning = true;
        job.state.setRunning(true);
        job.job->engines().services().loadSharing(1);
        const auto closed = [&job] {
            std::lock_guard lock(job.state.lock());
            return job.state.mIsProgressClosedFlag;
        };
        QDeadlineTimer deadline(10000);
        while (!closed() && !deadline.hasExpired())
            zptest::serveEvents();
        EXPECT_EQ(
            readAll(job.state.mSessionFilePath),
            "Unable to continue backup operation. Verify the log information above for more details.\n");
        EXPECT_FALSE(job.state.isJobsInProgress());
        EXPECT_FALSE(job.job->engines().running(1));
        EXPECT_EQ(job.state.mSchedulerState, "0");
    }
}
