// When the engine shell downloads the mirrors of dedup accounts: the start-up pass, the sweep of
// stray files, the retries and the cancelling of one account's downloads, against the stand-ins.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "common/account/ZPUtility.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/QVServerDatabaseDownloader.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/shell/ServerDatabaseOrchestration.h"
#include "tests/engine/listing/ServerDatabaseOrchestrationTestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class Orchestration : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.user = QStringLiteral("orch%1").arg(++serial());
        w.h.createAccount(w.user, "pw", 1, {QStringLiteral("--computer"), QStringLiteral("device-1=Mac")});
        setType(w.user, AccountType::DedupDBFetch);
        w.writeSignIn();
        w.writeLastSignIn();
        writeDevice(w.user);
        installServerDatabaseMirrors(*UserDS::userDsObject());
        QFile::remove(QVServerDatabaseDownloader::connectionLimitPath());
    }
    void TearDown() override { UserDS::userDsObject()->setServerDatabaseControllerFactory(nullptr); }

    static int &serial()
    {
        static int n = 0;
        return n;
    }
    static void writeDevice(const QString &user)
    {
        const QString info = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
            StandardPath::expandTilde(ZPLocalizedString("DeviceInfoPath")), {user}));
        QDir().mkpath(QFileInfo(info).absolutePath());
        ASSERT_TRUE(PropertyList::write(info, QVariantMap{{"device_id", "device-1"}, {"server_root", "/r"}}));
    }
    static void setType(const QString &user, AccountType type)
    {
        UserDS *registry = UserDS::userDsObject();
        registry->setShouldUpdateDedupType(true);
        registry->setUserType(type, user);
        registry->setShouldUpdateDedupType(false);
    }

    ServerDatabaseOrchestration::Hooks hooks()
    {
        ServerDatabaseOrchestration::Hooks h;
        h.homeDirProfile = [this] { return QMap<QString, QString>{{w.home(), w.profile}}; };
        h.userLoggedInProfile = [this](const QString &) { return w.user; };
        h.isAnyBackupRunning = [this](const QString &user) { return backupRunning.contains(user); };
        h.later = [this](int seconds, std::function<void()> call) { delayed.append({seconds, std::move(call)}); };
        return h;
    }
    QString folder() const { return QVServerDatabaseController::mirrorFolderForUser(w.user); }
    QString accountMirror() const { return QVServerDatabaseController::accountMirrorPathForUser(w.user); }
    QString repoMirror() const { return QVServerDatabaseController::repoMirrorPathForUser(w.user); }
    static void touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(SafeFile::replace(path, "x"));
    }
    static void writeTime(const QString &path, qint64 secondsAgo)
    {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::write(
            path, QVariantMap{{"lastServerDownloadTime", QDateTime::currentDateTimeUtc().addSecs(-secondsAgo)}}));
    }

    OperationWorld w{true};
    QStringList backupRunning;
    QList<std::pair<int, std::function<void()>>> delayed;
};

TEST_F(Orchestration, TheStraySweepKeepsMirrorsMarkersRecordsAndJournals)
{
    ServerDatabaseOrchestration orchestration(hooks());
    const QStringList kept{w.user + "_account.zp", w.user + "_repo.zp", "AccountDBTemp.txt", "RepoDBTemp.txt",
                           "x-JOURNAL-y", w.user + "_account.zp-wal"};
    const QStringList removed{"stray.zp", "old.tmp"};
    for (const QString &name : kept + removed)
        touch(folder() + name);
    orchestration.checkandRemoveAllTempFilesIfPresent(w.user);
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(folder() + name)) << name.toStdString();
    for (const QString &name : removed)
        EXPECT_FALSE(QFileInfo::exists(folder() + name)) << name.toStdString();
}

TEST_F(Orchestration, TheStartUpPassWaitsAnHourAfterTheConnectionLimit)
{
    ServerDatabaseOrchestration orchestration(hooks());
    writeTime(QVServerDatabaseDownloader::connectionLimitPath(), 3590);
    orchestration.startAsyncServerDBDownload();
    EXPECT_TRUE(orchestration.usernameForAccountDB().isEmpty());

    writeTime(QVServerDatabaseDownloader::connectionLimitPath(), 3610);
    orchestration.startAsyncServerDBDownload();
    orchestration.waitForDownloads();
    EXPECT_EQ(orchestration.usernameForAccountDB(), w.user);
    EXPECT_TRUE(ZPUtility::isAccountDBDownloadedForUser(w.user));
    EXPECT_TRUE(ZPUtility::isRepoDBDownloadedForUser(w.user));
}

TEST_F(Orchestration, AnAccountOfAnotherTypeLosesItsMirrorsAndRecords)
{
    setType(w.user, AccountType::Dedup);
    touch(accountMirror());
    touch(repoMirror());
    touch(QVServerDatabaseDownloader::resumePath(w.user, false));
    writeTime(QVServerDatabaseDownloader::errorTimePath(w.user), 10);
    ServerDatabaseOrchestration orchestration(hooks());
    orchestration.startServerDBAsyncOperationWithProfilename(w.profile);
    EXPECT_FALSE(QFileInfo::exists(accountMirror()));
    EXPECT_FALSE(QFileInfo::exists(repoMirror()));
    EXPECT_FALSE(QFileInfo::exists(QVServerDatabaseDownloader::resumePath(w.user, false)));
    EXPECT_FALSE(QFileInfo::exists(QVServerDatabaseDownloader::errorTimePath(w.user)));
    EXPECT_EQ(orchestration.downloadsForUser(w.user), 0);
}

TEST_F(Orchestration, CancellingOneAccountStopsOnlyItsDownloadsAndASecondRequestWaitsForTheFirst)
{
    QString other = w.user + "b";
    w.h.createAccount(other, "pw", 1, {QStringLiteral("--computer"), QStringLiteral("device-1=Mac")});
    setType(other, AccountType::DedupDBFetch);
    writeDevice(other);
    std::swap(w.user, other);
    w.writeSignIn();
    std::swap(w.user, other);
    w.h.addFault({{"op", "dedup-search"}, {"action", "hang"}, {"count", 0}});
    ServerDatabaseOrchestration orchestration(hooks());
    orchestration.initiateAccountServerOperationWithUsername(w.user, w.profile);
    orchestration.initiateAccountServerOperationWithUsername(w.user, w.profile);
    orchestration.initiateAccountServerOperationWithUsername(other, w.profile);
    EXPECT_EQ(orchestration.downloadsForUser(w.user), 1);
    EXPECT_EQ(orchestration.downloadsForUser(other), 1);

    orchestration.cancelAllServerDBDownloadOperationForUserName(w.user);
    EXPECT_EQ(orchestration.downloadsForUser(w.user), 0);
    EXPECT_EQ(orchestration.downloadsForUser(other), 1);
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
    orchestration.cancelAllServerDBDownloadOperationForUserName(other);
    EXPECT_EQ(orchestration.downloadsForUser(other), 0);
}

TEST_F(Orchestration, RetriesFollowTheRetriedAccountsOwnErrorAndTheTimerWaits1800Seconds)
{
    ServerDatabaseOrchestration orchestration(hooks());
    orchestration.startAccountDBDownlaodInFailureForUser(w.user, w.profile);
    ASSERT_EQ(delayed.size(), 1);
    EXPECT_EQ(delayed.front().first, 1800);

    // A backup runs and the account has an error record: the retry only moves the record on.
    backupRunning << w.user;
    writeTime(QVServerDatabaseDownloader::errorTimePath(w.user), 4000);
    delayed.front().second();
    EXPECT_EQ(orchestration.downloadsForUser(w.user), 0);
    EXPECT_LT(QVServerDatabaseDownloader::lastErrorTime(w.user).secsTo(QDateTime::currentDateTimeUtc()), 60);

    // The timer acts for the recorded account once its error is 1,800 s old, and then stops.
    orchestration.startServerDBAsyncOperationWithProfilename(w.profile);
    orchestration.waitForDownloads();
    backupRunning.clear();
    orchestration.startAccountDBDownloadTimer();
    writeTime(QVServerDatabaseDownloader::errorTimePath(w.user), 1790);
    orchestration.startAccountDBDownloadForDaemonRestart();
    EXPECT_TRUE(ServerDatabaseOrchestrationTestAccess::isTimerActive(orchestration));
    writeTime(QVServerDatabaseDownloader::errorTimePath(w.user), 1810);
    orchestration.startAccountDBDownloadForDaemonRestart();
    EXPECT_FALSE(ServerDatabaseOrchestrationTestAccess::isTimerActive(orchestration));
    orchestration.waitForDownloads();
    EXPECT_TRUE(ZPUtility::isAccountDBDownloadedForUser(w.user));
}

TEST_F(Orchestration, ANewServerIndexTimeReplacesTheStoredOneAndStartsAFreshAccountDownload)
{
    // The stand-in's index answer carries the re-creation time 1700000000000000000.
    const QString stored = ServerDatabaseOrchestration::lastCreateTimePath(w.user, w.profile);
    ASSERT_FALSE(stored.isEmpty());
    struct Case {
        QString before;
        bool download;
    };
    for (const Case &c : {Case{"1700000000000000000", false}, Case{"1600000000000000000", true}}) {
        SCOPED_TRACE(c.before.toStdString());
        QDir().mkpath(QFileInfo(stored).path());
        ASSERT_TRUE(SafeFile::replace(stored, c.before.toUtf8()));
        touch(accountMirror());
        ServerDatabaseOrchestration orchestration(hooks());
        orchestration.getLastIndexAndUpdate(w.user, w.profile);
        orchestration.waitForDownloads();
        QFile file(stored);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()), "1700000000000000000");
        // A fresh download replaced the placeholder mirror with a real one.
        EXPECT_EQ(QFileInfo(accountMirror()).size() > 1, c.download);
    }
}

// The sync check after a sign-in gets the message's data: it runs on the profile's last sign-in
// details, writing the server's re-creation time when the account has none, and only when those
// details are of the account that signed in.
TEST_F(Orchestration, TheSyncCheckAfterASignInWritesTheRecreationTimeOfTheAccountThatSignedIn)
{
    const QString stored = ServerDatabaseOrchestration::lastCreateTimePath(w.user, w.profile);
    ASSERT_FALSE(stored.isEmpty());
    struct Case {
        const char *name;
        QString account;
        bool written;
    };
    for (const Case &c : {Case{"another account signed in since", QStringLiteral("someone-else"), false},
                          Case{"the account of the sign-in", w.user, true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(stored);
        ServerDatabaseOrchestration orchestration(hooks());
        orchestration.callForPerformSyncCheck(
            {{QStringLiteral("quarvelUserName"), c.account}, {QStringLiteral("profileName"), w.profile}});
        QFile file(stored);
        EXPECT_EQ(file.open(QIODevice::ReadOnly), c.written);
        if (c.written)
            EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed(), "1700000000000000000");
    }
}

// A profile behind a proxy: the engine's runs for its account's mirrors go through that proxy,
// which reaches the engine in an owner-only file (the trace shows it hidden).
TEST_F(Orchestration, TheMirrorDownloadsOfAProfileGoThroughItsProxy)
{
    const QString proxy =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("ProxySetting"), w.profile, {});
    ASSERT_FALSE(proxy.isEmpty());
    QDir().mkpath(QFileInfo(proxy).path());
    ASSERT_TRUE(PropertyList::write(
        proxy, QVariantMap{{"ProxyEnable", 1}, {"ProxyAddress", "127.0.0.1"}, {"ProxyPort", "3128"}}));
    QFile trace(StandardPath::standardize(ZPLocalizedString("DaemonTraceFilePath")));
    const qint64 before = trace.exists() ? trace.size() : 0;
    ServerDatabaseOrchestration orchestration(hooks());
    orchestration.initiateAccountServerOperationWithUsername(w.user, w.profile);
    orchestration.waitForDownloads();
    // What the downloads traced is written out.
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral(""), true);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    trace.seek(before);
    QString line;
    const QString all = QString::fromUtf8(trace.readAll());
    for (const QString &l : all.split('\n'))
        if (l.contains("QVServerDatabaseDownloader: CLU arguments"))
            line = l;
    ASSERT_FALSE(line.isEmpty()) << all.toStdString();
    EXPECT_TRUE(line.contains("--proxy=<hidden>")) << line.toStdString();
}

// The last-index query of an account whose profile keeps its storage-service details marks the
// account as a storage-service one for the controller; without the details nothing is marked.
TEST_F(Orchestration, TheLastIndexQueryMarksAStorageServiceAccount)
{
    const QString details = ProfileAccountFiles::path(QStringLiteral("VornUserDetails"), w.profile, w.user);
    ASSERT_FALSE(details.isEmpty());
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        if (kept) {
            QDir().mkpath(QFileInfo(details).path());
            ASSERT_TRUE(
                PropertyList::write(details, QVariantMap{{QStringLiteral("QuarvelUsername"), w.user}}));
        }
        int marked = 0;
        ServerDatabaseOrchestration::Hooks h = hooks();
        h.storageServiceAccountFound = [&marked] { ++marked; };
        ServerDatabaseOrchestration orchestration(h);
        orchestration.getLastIndexAndUpdate(w.user, w.profile);
        orchestration.waitForDownloads();
        EXPECT_EQ(marked, kept ? 1 : 0);
    }
}

} // namespace
