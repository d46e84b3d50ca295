// The older paths' routines: the progress switch, other engines in the process table, and the
// switch from a local to an online backup.
#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestUsers.h"

#include "engine/operations/CurrentJobsFile.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/OlderControllerRoutines.h"
#include "common/platform/TcpPeerCredentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

using namespace OlderControllerRoutines;

namespace {
struct Routines : testing::Test {
    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle = std::make_unique<TestBundle>(
        MainBundle::Application::Engine,
        QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")}});
    const QString profile = TcpPeerCredentials::userNameForUid(::geteuid());
    QString path(const char *key)
    {
        // The scheduler's own files are the profile's, below its home.
        const QString value = bundle->table().value(QString::fromLatin1(key)).toString();
        const QString p = value.startsWith(QLatin1Char('~'))
                              ? homes.path() + QLatin1Char('/') + profile + value.mid(1)
                              : bundle->pathForKey(QString::fromLatin1(key));
        QDir().mkpath(QFileInfo(p).path());
        return p;
    }
    static void write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};
} // namespace

TEST_F(Routines, TheProgressSwitchAndWhatTheLogoutWatcherMakesOfIt)
{
    int closed = 0;
    const auto close = [&closed] { ++closed; };
    write(path("SchedulerProgress"), "1");
    EXPECT_FALSE(checkForShowProgress(profile, true, close)) << "no preferences yet";
    EXPECT_FALSE(QFile::exists(path("SchedulerProgress"))) << "a finished request of the display goes";

    ASSERT_TRUE(PropertyList::write(path("DeamonPreferencePath"), QVariantMap{{"ShowProgressForScheduledJob", true}}));
    write(path("SchedulerState"), "1");
    EXPECT_TRUE(checkForShowProgress(profile, true, close));
    EXPECT_FALSE(checkForShowProgress(profile, false, close)) << "no job of the older path runs";
    write(path("SchedulerState"), "0");
    EXPECT_FALSE(checkForShowProgress(profile, true, close));
    EXPECT_EQ(closed, 0);

    ASSERT_TRUE(hideShowProgress(close));
    EXPECT_EQ(PropertyList::readDictionary(path("DeamonPreferencePath")).value("ShowProgressForScheduledJob"), false);
    write(path("SchedulerState"), "1");
    EXPECT_FALSE(checkForShowProgress(profile, true, close));
    EXPECT_EQ(closed, 2) << "hiding closes the display, and so does the watcher while it is off";
}

TEST_F(Routines, OtherEnginesAreFoundInTheProcessTable)
{
    // As root the stand-in engine runs as the suite's own account, which no other test runs an
    // engine as: root's count also moves with the engines other tests start meanwhile.
    std::optional<TestUser> owner;
    if (::geteuid() == 0) {
        QString why;
        owner = TestUsers::first(&why);
        if (!owner)
            GTEST_SKIP() << qPrintable(why);
    }
    const QString user = owner ? owner->name : TcpPeerCredentials::userNameForUid(::geteuid());
    const int before = engineProcessCount(user);
    QTemporaryDir dir;
    TestUsers::allowTraversal(dir.path());
    const QString engine = dir.filePath("ZazivurAvevez");
    ASSERT_TRUE(QFile::copy("/bin/sleep", engine));
    QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther);
    QProcess other;
    if (owner)
        other.setChildProcessModifier([ids = *owner] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(ids.gid) != 0 || ::setuid(ids.uid) != 0)
                ::_exit(127);
        });
    other.start(engine, {"30"});
    ASSERT_TRUE(other.waitForStarted());
    // Run by an ordinary user, the engines of tests beside this one are that user's too: only root's
    // run has an account whose count nothing else moves.
    if (owner) {
        EXPECT_EQ(engineProcessCount(user), before + 1);
    } else {
        EXPECT_GE(engineProcessCount(user), 1);
    }
    EXPECT_TRUE(anotherEngineRuns(user));
    other.kill();
    other.waitForFinished();
    if (owner) {
        EXPECT_EQ(engineProcessCount(user), before);
    }
}

TEST_F(Routines, ALocalBackupStopsAndTheOnlineBackupStartsLater)
{
    QDir().mkpath(QFileInfo(CurrentJobsFile::path()).path());
    ASSERT_TRUE(CurrentJobsFile::writeLegacyJob("ann", "IntLocalBackup", "prof"));
    QList<QVariantMap> requests;
    std::function<void()> pending;
    SwitchServices services;
    services.checkForBackup = [&requests](const QVariantMap &r) { requests << r; };
    services.later = [&pending](std::chrono::milliseconds delay, std::function<void()> then) {
        EXPECT_EQ(delay, std::chrono::seconds(20));
        pending = std::move(then);
    };
    bool cancelled = false;
    services.runningScheduledBackupType = [](const QString &, const QString &) { return 2; };
    services.dropScheduledAndCancel = [&cancelled](const QString &, const QString &) { cancelled = true; };

    stopLocalBackupAndStartOnlineBackup("ann", "other", services);
    EXPECT_TRUE(requests.isEmpty()) << "the local backup runs on another profile";
    requests.clear();

    cancelled = false;
    pending = nullptr;
    stopLocalBackupAndStartOnlineBackup("ann", "prof", services);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].value("JobType"), "IntLocalBackup");
    EXPECT_EQ(requests[0].value("State"), "Stop");
    EXPECT_TRUE(cancelled);
    ASSERT_TRUE(pending);
    pending();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1], (QVariantMap{{"JobType", "IntBackup"}, {"Profile", "prof"}, {"State", "Start"},
                                        {"RestartBackUp", "IntBackup"}, {"UserName", "ann"}}));
}

// The show-progress command turns the display on, writing the preferences only when that changes
// them; what else they hold stays.
TEST_F(Routines, ShowProgressWritesThePreferenceOnlyOnAChange)
{
    const QString prefs = path("DeamonPreferencePath");
    QFile::remove(prefs);
    EXPECT_TRUE(showProgressForScheduledJobs()) << "a missing file starts as an empty dictionary";
    EXPECT_EQ(PropertyList::readDictionary(prefs), (QVariantMap{{"ShowProgressForScheduledJob", true}}));
    EXPECT_FALSE(showProgressForScheduledJobs()) << "already on: nothing written";

    ASSERT_TRUE(PropertyList::write(prefs, QVariantMap{{"ShowProgressForScheduledJob", false}, {"Other", 3}}));
    EXPECT_TRUE(showProgressForScheduledJobs());
    EXPECT_EQ(PropertyList::readDictionary(prefs),
              (QVariantMap{{"ShowProgressForScheduledJob", true}, {"Other", 3}}));
}
