// The version restore of one file: the stored names of versions, and an older version brought
// back by name through the stand-in service with its own engine run, messages and session log.
#include "tests/engine/restore/RestoreTestSupport.h"
#include "tests/support/EventWait.h"
#include "tests/support/ProfileProxySettings.h"

#include "tests/support/SmallFileSystem.h"
#include "tests/support/TestFiles.h"
#include "engine/foundation/ClientOnlineLogController.h"
#include "engine/operations/VersionRestoreController.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelVersionRestoreModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <gtest/gtest.h>

TEST(VersionNames, HaveAtLeastThreeDigits)
{
    const QList<QPair<qint64, QString>> cases{{7, "/a/b.txt_ZPVER007"},  {9, "/a/b.txt_ZPVER009"},
                                              {10, "/a/b.txt_ZPVER010"}, {42, "/a/b.txt_ZPVER042"},
                                              {99, "/a/b.txt_ZPVER099"}, {100, "/a/b.txt_ZPVER100"},
                                              {123, "/a/b.txt_ZPVER123"}};
    for (const auto &[version, name] : cases)
        EXPECT_EQ(QuarvelVersionRestoreModel::storedName("/a/b.txt", version), name) << version;
}

TEST(VersionEstimate, StaysWithinItsBounds)
{
    EXPECT_EQ(VersionRestoreController::calculateEstimatedTime(10, 1000, 0), 5) << "nothing done yet";
    EXPECT_EQ(VersionRestoreController::calculateEstimatedTime(10, 0, 1000), 5);
    EXPECT_EQ(VersionRestoreController::calculateEstimatedTime(10, 3000, 1000), 30);
    for (int i = 0; i < 20; ++i) {
        const qint64 far = VersionRestoreController::calculateEstimatedTime(100000, 1000, 1);
        EXPECT_GE(far, 28800);
        EXPECT_LE(far, 43199);
    }
}

namespace {

// A dedup account's restore job: a trash restore from the device "D1" of the computer "Nick".
struct DedupJob : VersionRestoreProtocol {
    AccountDetails UserObject() const override
    {
        AccountDetails a;
        a.userName = "Carol";
        a.vornServerIP = "store.test";
        a.port = "--port=4433";
        return a;
    }
    QString OnlineNickName() const override { return "Nick"; }
    QString OnlineDeviceId() const override { return "D1"; }
    bool isDedupTrashRestore() const override { return true; }
    void sendVersionRestoreMessage(const QVariantMap &) override {}
    void operationDidStart(VersionRestoreController &) override {}
    void operationDidReceiveData(const QVariantMap &, VersionRestoreController &) override {}
    void sendSessionLogInformationWithOperation(const QString &, qint64, qint64, const QString &,
                                                const QString &) override
    {
    }
    void postLogNotification(const QString &, const QString &, const QString &, const QString &,
                             const QString &) override
    {
    }
    void deleteControllerObj(VersionRestoreController &) override {}
};

} // namespace

// The engine's argument lists of the online and local-disk forms, for storage and dedup accounts
// (before a start the run folder is unset, so its files have bare names).
TEST(VersionArguments, FollowTheFormOfTheRestore)
{
    const QStringList head{"engine", "--no-relative"};
    const QStringList common{"--errlog-from=ErrorA", "--temp=Temp", "--port=4433", "--timeout=900", "--password-file=P",
                             "--pvt-key=K",          "--o=out",     "--e=err"};
    const QString device = "/drive/QuarvelLocal/carol/Mac";
    struct Case {
        bool dedup;
        bool local;
        QStringList expected;
    };
    const QList<Case> cases{
        {false, false,
         head + QStringList{"--add-progress", "--xml-output", "--encode"} + common +
             QStringList{"--chk-cancel=", "--files-from=list", "carol@store.test::home/", "/into"}},
        {true, false,
         head + QStringList{"--trash", "--add-progress", "--xml-output", "--encode"} + common +
             QStringList{"--device-id=D1", "--chk-cancel=", "--files-from=list", "carol@store.test::home/",
                         "/into/Nick/"}},
        {false, true,
         head + QStringList{"--add-progress", "--xml-output", "--encode", "--enc-opt", "--mask-name"} + common +
             QStringList{"--portable", "--portable-dest=" + device, "--chk-cancel=", "--files-from=list",
                         "carol@store.test::home/" + device + "/", "/into"}},
        {true, true,
         head + QStringList{"--add-progress", "--xml-output", "--encode", "--enc-opt", "--mask-name"} + common +
             QStringList{"--portable", "--device-id=D1", "--portable-dest=" + device, "--chk-cancel=",
                         "--files-from=list", "carol@store.test::home/" + device + "/", "/into/Nick/"}},
    };
    DedupJob job;
    for (const Case &c : cases) {
        VersionRestoreController controller;
        controller.setDelegate(&job);
        controller.setExecutorPath("engine");
        controller.setRestoreDestination("/into");
        controller.setIsDedupServer(c.dedup);
        if (c.local) {
            controller.setDestination(device);
            controller.setIsLocalDiskVersionRestore(true);
        }
        EXPECT_EQ(controller.mIsLocalDiskVersionRestore(), c.local);
        EXPECT_EQ(controller.engineArguments("list", "out", "err", "--password-file=P", "--pvt-key=K"), c.expected)
            << "dedup " << c.dedup << " local " << c.local;
    }
}

namespace {

struct RecordingJob : VersionRestoreProtocol {
    AccountDetails account;
    ClientOnlineLogController sessionLog;
    OnlineLogController *OnlinelogCotroller() override { return &sessionLog; }
    QStringList events;
    QList<QVariantMap> progress;
    QStringList notifications;
    int deleted = 0;
    AccountDetails UserObject() const override { return account; }
    QString OnlineNickName() const override { return "Mac"; }
    QString OnlineDeviceId() const override { return {}; }
    bool isDedupTrashRestore() const override { return false; }
    void sendVersionRestoreMessage(const QVariantMap &message) override
    {
        events << message.value("operation").toString();
    }
    void operationDidStart(VersionRestoreController &) override { events << "start"; }
    void operationDidReceiveData(const QVariantMap &p, VersionRestoreController &) override { progress << p; }
    void sendSessionLogInformationWithOperation(const QString &, qint64, qint64, const QString &,
                                                const QString &) override
    {
    }
    void postLogNotification(const QString &, const QString &event, const QString &status, const QString &,
                             const QString &) override
    {
        notifications << event + ' ' + status;
    }
    void deleteControllerObj(VersionRestoreController &) override { ++deleted; }
};

struct VersionRestore : testing::Test {
    OperationWorld w{true};
    QString file = w.root() + "/data/notes.txt";
    RecordingJob job;
    VersionRestoreController controller;
    QString into = w.root() + "/into";

    void SetUp() override
    {
        ensureApplication();
        writeTextFile(file, "first words");
        ASSERT_NO_FATAL_FAILURE(backUpToService(w, {file}));
        writeTextFile(file, "second, longer words");
        ASSERT_NO_FATAL_FAILURE(backUpToService(w, {file}));
        QDir().mkpath(into);
        job.account.userName = w.user;
        job.account.vornServerIP = "127.0.0.1";
        job.account.port = QStringLiteral("--port=%1").arg(w.h.port());
        job.account.encodedPwd = engineEncoded("pw");
        aimAtTheServedFile(controller, job);
    }
    // A controller set to restore the served file's versions into the fixture's folder.
    void aimAtTheServedFile(VersionRestoreController &c, RecordingJob &delegate)
    {
        c.setDelegate(&delegate);
        c.setProfileName(w.profile);
        c.setExecutorPath(buildBinary("qvornutil"));
        c.setRestoreDestination(into);
        c.setSessionLogFolder(w.root() + "/sessions");
        c.setTimings(fastTimings(), std::chrono::milliseconds(0));
        c.setVersionFilepath("/Mac" + file);
        c.setMDisplayFilePath(file);
    }
    bool spinUntil(const std::function<bool()> &done, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            zptest::serveEvents();
        return done();
    }
};

} // namespace

TEST_F(VersionRestore, BringsBackTheOlderVersionByNameAndReportsIt)
{
    QVVersion first;
    first.version = "1";
    first.SetSizeinBytes(11);
    controller.setSelectedVersionObj(first);
    controller.versionRestore();
    EXPECT_TRUE(controller.isRestoring());
    controller.versionRestore(); // a second start while one runs does nothing
    ASSERT_TRUE(spinUntil([&] { return job.deleted == 1; }));
    EXPECT_EQ(job.events, (QStringList{"versionWillStart", "start", "versionDidFinish"}));
    EXPECT_EQ(job.notifications, QStringList{"RestoreOperationDidFinishSuccessfully Success"});
    EXPECT_EQ(contentOf(into + "/notes.txt"), QByteArray("first words"));
    EXPECT_FALSE(controller.failed());
    ASSERT_FALSE(job.progress.isEmpty());
    EXPECT_EQ(job.progress.last().value("percentage").toString(), "100");
    EXPECT_EQ(job.progress.last().value("fileTransferedStatus").toString(), "Done");
    EXPECT_TRUE(job.progress.last().value("FileVersionRestore").toBool());
    const QString log = QString::fromUtf8(contentOf(controller.restoreSessionFile()));
    EXPECT_TRUE(log.contains("Version Restore File Name: " + file + "  | File Version: 1 | File Size: "));
    EXPECT_TRUE(log.contains("Restored successfully"));
    EXPECT_TRUE(contentOf(controller.restoreSessionFile() + ".summary").contains("Files restored now: 1\n"));
    // The job's session-log controller keeps the restore for the account's uploads.
    EXPECT_EQ(job.sessionLog.operationStatus(), "Success");
    EXPECT_FALSE(job.sessionLog.operationStartTime().isEmpty());
    EXPECT_TRUE(job.sessionLog.SessionPath().endsWith("/" + w.user + "/SessionUpload/Int"))
        << job.sessionLog.SessionPath().toStdString();
    const QString kept = QString::fromUtf8(contentOf(job.sessionLog.OperationSessionFile()));
    EXPECT_TRUE(kept.contains("Version Restore File Name: " + file)) << kept.toStdString();
    EXPECT_TRUE(kept.contains("Restored successfully\n" + QString(50, '-')));
    EXPECT_TRUE(kept.contains("Files restored now: 1"));
}

TEST_F(VersionRestore, AVersionTheServiceLacksIsAFailureNotASuccess)
{
    QVVersion missing;
    missing.version = "7";
    controller.setSelectedVersionObj(missing);
    controller.versionRestore();
    ASSERT_TRUE(spinUntil([&] { return job.deleted == 1; }));
    EXPECT_TRUE(controller.failed());
    EXPECT_EQ(job.notifications, QStringList{"RestoreOperationDidFail Failure"});
    EXPECT_FALSE(QFile::exists(into + "/notes.txt"));
    EXPECT_TRUE(contentOf(controller.restoreSessionFile() + ".summary").contains("Files restored now: 0\n"));
}

TEST_F(VersionRestore, ACancelWritesTheCancelFileFirstAndEndsOnce)
{
    QVVersion first;
    first.version = "1";
    controller.setSelectedVersionObj(first);
    controller.versionRestore();
    const QString cancelFile = controller.cancelFilePath();
    EXPECT_EQ(contentOf(cancelFile), QByteArray("0"));
    controller.cancelRestore();
    EXPECT_EQ(contentOf(cancelFile), QByteArray("3"));
    EXPECT_EQ(job.events.last(), "VersiondidCancel");
    EXPECT_EQ(job.notifications, QStringList{"RestoreOperationDidCancel Cancelled"});
    EXPECT_EQ(job.sessionLog.operationStatus(), "Cancelled");
    EXPECT_TRUE(contentOf(job.sessionLog.OperationSessionFile()).contains("Restore operation cancelled by the user"));
    EXPECT_EQ(job.deleted, 1);
    // The engine's end after a cancel reports nothing more.
    for (int i = 0; i < 20; ++i)
        zptest::serveEvents();
    EXPECT_EQ(job.deleted, 1);
    EXPECT_FALSE(job.events.contains("versionDidFinish"));
}

// Whichever of the files the engine needs the run folder's disk has no room for, the control file
// or the version's list, the restore fails at once and its session log says why and where;
// nothing is restored.
TEST_F(VersionRestore, AFileTheEngineNeedsThatCannotBeWrittenFailsTheRestoreWithTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "filling a small disk under the engine's run folder needs root to mount it";
    const QString runFolder = QuarvelOperationFolder::runFolderForProfile(w.profile, w.user, "Version");
    ASSERT_FALSE(runFolder.isEmpty());
    const QString disk = QFileInfo(runFolder.chopped(1)).path();
    QVVersion first;
    first.version = "1";
    for (const auto &[pagesLeft, named] : {std::pair{0, "The control file "}, std::pair{1, "The list of files "}}) {
        SCOPED_TRACE(pagesLeft);
        SmallFileSystem full(disk, "64k");
        ASSERT_TRUE(full.isMounted()) << qPrintable(full.error());
        ASSERT_TRUE(SmallFileSystem::fillLeaving(disk + "/filler", pagesLeft * 4096));
        RecordingJob job;
        job.account = this->job.account;
        VersionRestoreController controller;
        aimAtTheServedFile(controller, job);
        controller.setSelectedVersionObj(first);
        controller.versionRestore();
        ASSERT_TRUE(spinUntil([&] { return job.deleted == 1; }));
        EXPECT_TRUE(controller.failed());
        EXPECT_EQ(job.notifications, QStringList{"RestoreOperationDidFail Failure"});
        EXPECT_FALSE(QFile::exists(into + "/notes.txt"));
        const QString log = QString::fromUtf8(contentOf(controller.restoreSessionFile()));
        EXPECT_TRUE(log.contains(named)) << log.toStdString();
        EXPECT_TRUE(log.contains("could not be written in " + runFolder.chopped(1) + ": ")) << log.toStdString();
        EXPECT_TRUE(log.contains("No space left on device")) << log.toStdString();
    }
}

// A proxy with a password reaches the engine only in an owner-only argument file, never in the
// argument list every user of the computer can read.
TEST_F(VersionRestore, TheProxysPasswordStaysOffTheEnginesCommandLine)
{
    const QString proxy = writeProfileProxySettings(w.profile, "Pr0xySecret");
    ASSERT_FALSE(proxy.isEmpty());
    // The engine stands in as a script that notes its arguments and the argument file's lines.
    const QString notes = w.root() + "/notes";
    QDir().mkpath(notes);
    const QString engine = w.root() + "/engine.sh";
    TestFiles::write(engine, QString("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> %1; case \"$a\" in "
                                     "--utf8-cmd=*) cat \"${a#--utf8-cmd=}\" >> %2;; esac; done\n")
                                 .arg(QString::fromUtf8(TestFiles::shellWord(notes + "/arguments.txt")),
                                      QString::fromUtf8(TestFiles::shellWord(notes + "/proxy.txt")))
                                 .toUtf8());
    QFile::setPermissions(engine, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    controller.setExecutorPath(engine);
    controller.setProxyObjectWithSettingsFile(proxy);
    QVVersion first;
    first.version = "1";
    controller.setSelectedVersionObj(first);
    controller.versionRestore();
    ASSERT_TRUE(spinUntil([&] { return job.deleted == 1; }));

    const QString arguments = QString::fromUtf8(TestFiles::readOrMissing(notes + "/arguments.txt"));
    EXPECT_TRUE(arguments.contains("--utf8-cmd=")) << arguments.toStdString();
    EXPECT_FALSE(arguments.contains("Pr0xySecret")) << arguments.toStdString();
    EXPECT_EQ(QString::fromUtf8(TestFiles::readOrMissing(notes + "/proxy.txt")).trimmed(),
              "--proxy=pu:Pr0xySecret@127.0.0.1:3128");
}
