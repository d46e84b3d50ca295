#include "tests/support/DesktopAlertUser.h"
#include "tests/app/shell/SignedInApplication.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"
#include "app/restore/RemoteViewController.h"
#include "app/restore/RestoreDeleteFlow.h"
#include "app/shell/QVCloseWindow.h"
#include "app/signin/QVAccountFiles.h"
#include "app/views/QVAlertPresenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("alice");
const QString kProfile = QStringLiteral("bob");

QVariantMap job(const QString &profile, int start, int type, int detailed = 0)
{
    return {{"profileName", profile},
            {"operationStartType", start},
            {"operationType", type},
            {"operationDetailedType", detailed}};
}

TEST(CloseWindowJobs, JobsAreSortedIntoTheFourFlags)
{
    using Jobs = QVCloseWindow::RunningJobs;
    struct Case {
        const char *name;
        QVariantMap job;
        bool online, network, restore, local;
    };
    const Case cases[] = {
        {"interactive backup", job(kProfile, 0, 0), true, false, false, false},
        {"retried backup", job(kProfile, 3, 0, 2), true, false, false, false},
        {"network-drive backup", job(kProfile, 0, 0, 1), false, true, false, false},
        {"scheduled backup", job(kProfile, 1, 0), false, false, false, false},
        {"continuous backup", job(kProfile, 2, 0), false, false, false, false},
        {"continuous restore", job(kProfile, 2, 2), false, false, true, false},
        {"trash restore", job(kProfile, 0, 3), false, false, true, false},
        {"scheduled restore", job(kProfile, 1, 2), false, false, false, false},
        {"local backup", job(kProfile, 2, 1), false, false, false, true},
        {"another profile", job("carol", 0, 0), false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Jobs flags = QVCloseWindow::sortJobs({c.job}, kProfile);
        EXPECT_EQ(flags.onlineBackup, c.online);
        EXPECT_EQ(flags.networkDriveBackup, c.network);
        EXPECT_EQ(flags.restore, c.restore);
        EXPECT_EQ(flags.localBackup, c.local);
    }
    EXPECT_EQ(QVCloseWindow::sortJobs({job(kProfile, 0, 2)}, kProfile).word(), "Restore");
    EXPECT_EQ(QVCloseWindow::sortJobs({job(kProfile, 0, 2), job(kProfile, 0, 1)}, kProfile).word(),
              "Backup/Restore");
    EXPECT_EQ(QVCloseWindow::sortJobs({job(kProfile, 0, 0, 1)}, kProfile).word(), "Backup");
}

struct Host : QVCloseWindowHost, QVAlertPresenter {
    QList<int> answers;
    QStringList asked;
    QStringList calls;
    bool unsaved = false;
    bool reIndexing = false;
    bool twoStep = false;

    int present(const QVAlertRequest &request) override
    {
        asked.append(request.message);
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
    QVAlertPresenter &alertPresenter() override { return *this; }
    QString accountName() const override { return kAccount; }
    QString consoleUser() const override { return kProfile; }
    bool hasUnsavedSettings() const override { return unsaved; }
    void saveSettings() override { calls << "save"; }
    void markSettingsClean() override { calls << "clean"; }
    void stopBackup() override { calls << "stopBackup"; }
    void stopRestore() override { calls << "stopRestore"; }
    void stopLocalBackup() override { calls << "stopLocal"; }
    bool isReIndexInProgress() const override { return reIndexing; }
    bool isTwoStepVerificationVisible() const override { return twoStep; }
    void flushLocalListing() override { calls << "flush"; }
    void stopLocalListing() override { calls << "stopListing"; }
    bool isStorageServiceAccount() const override { return true; }
    void cancelDelete() override { calls << "cancelDelete"; }
    void stopReIndexing() override { calls << "stopReIndexing"; }
    QString lastSignedInAccount() const override { return kAccount; }
    void terminate() override { calls << "terminate"; }
    void writeNotificationDetails() override { calls << "notes"; }
};

// The same host with the application's own alert boxes, answered by a user at the desktop.
struct DesktopHost : Host {
    QVMessageBoxPresenter boxes;
    QVAlertPresenter &alertPresenter() override { return boxes; }
};

class CloseWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::ensureApplication();
        jobsPath = QVAccountFiles::setting("CurrentJobs");
        lastPath = QVAccountFiles::setting("LastAccountName");
        markerPath = QVAccountFiles::setting("DisconnectFilePath", kAccount);
        for (const QString &path : {jobsPath, lastPath, markerPath}) {
            ASSERT_FALSE(path.isEmpty());
            QFile::remove(path);
            QDir().mkpath(QFileInfo(path).absolutePath());
        }
        close.setPauseMsec(0);
    }
    void runningJobs(const QVariantList &jobs)
    {
        ASSERT_TRUE(PropertyList::write(jobsPath, QVariantMap{{kAccount, jobs}}));
    }

    TestBundle bundle{MainBundle::Application::Windowed};
    Host host;
    QVCloseWindow close{host};
    QString jobsPath, lastPath, markerPath;
};

TEST_F(CloseWindowTest, WithoutJobsTheApplicationEndsAtOnceAndRemembersTheAccount)
{
    host.unsaved = true;
    host.answers = {0};
    EXPECT_TRUE(close.windowShouldClose());
    EXPECT_EQ(host.calls,
              QStringList({"clean", "flush", "stopListing", "cancelDelete", "terminate", "notes"}));
    EXPECT_EQ(QVAccountFiles::readText(lastPath).value_or(QString()), kAccount);
}

TEST_F(CloseWindowTest, TheJobsQuestionKeepsStopsOrCancels)
{
    runningJobs({job(kProfile, 0, 0), job(kProfile, 0, 2), job(kProfile, 1, 1)});
    struct Case {
        int answer;
        QStringList calls;
    };
    const Case cases[] = {
        {1, {"flush", "notes", "stopListing", "cancelDelete", "terminate"}},
        {0, {"stopBackup", "stopRestore", "flush", "notes", "stopListing", "cancelDelete", "terminate"}},
        {-1, {"notes"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        host.calls.clear();
        host.asked.clear();
        QVCloseWindow closing(host);
        closing.setPauseMsec(0);
        host.answers = {c.answer};
        EXPECT_FALSE(closing.windowShouldClose());
        ASSERT_EQ(host.asked.size(), 1);
        EXPECT_TRUE(host.asked[0].startsWith("Backup/Restore operation is in progress."));
        if (c.answer != -1)
            QTRY_VERIFY(host.calls.contains("terminate"));
        EXPECT_EQ(host.calls, c.calls);
    }
}

TEST_F(CloseWindowTest, ADisconnectedAccountClosesWithoutTheJobsQuestion)
{
    runningJobs({job(kProfile, 0, 0)});
    ASSERT_TRUE(QVAccountFiles::writeText(markerPath, "1"));
    EXPECT_TRUE(close.windowShouldClose());
    EXPECT_TRUE(host.asked.isEmpty());
}

TEST_F(CloseWindowTest, TheReIndexingWarningAndTheTwoStepWindowKeepTheWindowOpen)
{
    host.reIndexing = true;
    host.answers = {0};
    EXPECT_FALSE(close.windowShouldClose());
    EXPECT_EQ(host.asked.size(), 1);
    EXPECT_EQ(host.calls, QStringList({"notes"}));

    host.reIndexing = false;
    host.twoStep = true;
    host.calls.clear();
    EXPECT_FALSE(close.windowShouldClose());
    EXPECT_EQ(host.calls, QStringList({"notes"}));

    host.twoStep = false;
    host.reIndexing = true;
    host.calls.clear();
    host.answers = {1};
    EXPECT_FALSE(close.windowShouldClose());
    QTRY_VERIFY(host.calls.contains("terminate"));
    EXPECT_TRUE(host.calls.contains("stopReIndexing"));
}

// The questions of closing the window that stop work: Escape and the close box answer Cancel or No,
// leaving the work running and the window open; each button does what it says.
TEST_F(CloseWindowTest, TheQuestionsThatStopWorkTakeOnlyAClickOnTheirButtons)
{
    using Way = DesktopAlertUser::Way;
    struct Case {
        const char *name;
        bool jobs, reIndexing;
        Way way;
        const char *button; // clicked, or the answer Escape and the close box must give
        QStringList calls;  // what the host was asked to do once the user answered
    };
    const QStringList none;
    const Case cases[] = {
        {"jobs: continue in background",
         true,
         false,
         Way::Click,
         "Yes",
         {"flush", "notes", "stopListing", "cancelDelete", "terminate"}},
        {"jobs: stop them",
         true,
         false,
         Way::Click,
         "No",
         {"stopBackup", "flush", "notes", "stopListing", "cancelDelete", "terminate"}},
        {"jobs: cancel", true, false, Way::Click, "Cancel", {"notes"}},
        {"jobs: Escape", true, false, Way::Escape, "Cancel", {"notes"}},
        {"jobs: close box", true, false, Way::CloseBox, "Cancel", {"notes"}},
        {"re-indexing: stop it",
         false,
         true,
         Way::Click,
         "Yes",
         {"flush", "notes", "stopListing", "cancelDelete", "stopReIndexing", "terminate"}},
        {"re-indexing: keep it", false, true, Way::Click, "No", {"notes"}},
        {"re-indexing: Escape", false, true, Way::Escape, "No", {"notes"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runningJobs(c.jobs ? QVariantList{job(kProfile, 0, 0)} : QVariantList{});
        DesktopHost desktop;
        desktop.reIndexing = c.reIndexing;
        QVCloseWindow closing(desktop);
        closing.setPauseMsec(0);
        DesktopAlertUser user;
        QStringList callsWhileOpen{"unset"};
        user.answerNext(c.way, QString::fromLatin1(c.button), [&] { callsWhileOpen = desktop.calls; });
        EXPECT_FALSE(closing.windowShouldClose());
        ASSERT_TRUE(user.shown);
        EXPECT_FALSE(user.stayedOpen);
        EXPECT_EQ(user.answered, QString::fromLatin1(c.button));
        EXPECT_EQ(callsWhileOpen, none);
        if (c.calls.contains("terminate"))
            QTRY_VERIFY(desktop.calls.contains("terminate"));
        EXPECT_EQ(desktop.calls, c.calls);
    }
}

// Quitting the application cancels the delete its restore tab still runs in the account.
TEST(CloseWindowQuit, QuittingCancelsTheRestoreTabsRunningDelete)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString engine = dir.path() + "/engine";
    QFile script(engine);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 60\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    shelltest::SignedInApplication app({{"ExecuterPathVorn", engine}});
    app.start(false, [](QVMainControllerOptions &options) {
        options.restoreTab = &QVMainControllerRestoreHost::makeTab;
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto *view = dynamic_cast<RemoteViewController *>(app.controller->views().restore);
    ASSERT_NE(view, nullptr);
    RestoreDeleteFlow *flow = view->deleteFlow();
    flow->deleteItem(QStringLiteral("/Docs/a.txt"));
    ASSERT_TRUE(flow->isRunning()) << app.presenter.shown.join(" | ").toStdString();
    app.controller->windowShouldClose();
    EXPECT_TRUE(RecordingEnginePeer::waitFor([&] { return !flow->isRunning(); }, 10000))
        << "the engine's delete is left running";
}

} // namespace
