// The engine's status window model: the sync strip shown for this account's sync only, the frames
// it saves and restores, the corner position and the sync pause button.
#include "tests/engine/driver/DriverTestWorld.h"

#include "engine/driver/DriverStatusWindow.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Window {
    DriverTestWorld world;
    TablePaths paths;
    QString home;
    RecordingDriverLink link;
    std::unique_ptr<DriverStatusWindow> model;

    Window()
    {
        paths.home = world.profile();
        home = world.homes() + "/" + paths.home;
        paths.paths["LastSyncUserLoginDetailsFilePath"] = path("syncLogin.plist");
        paths.paths["ApplicationUserFolderPath"] = path("users");
        QDir().mkpath(path("users/carol"));
        model = std::make_unique<DriverStatusWindow>(paths, &link);
        model->screen = QRectF(0, 25, 1440, 875);
        model->window = QRectF(0, 0, 400, 300);
        model->tabView = QRectF(20, 130, 360, 150);
        model->tabContent = QRectF(0, 0, 350, 140);
        model->strip = QRectF(0, 0, 400, 60);
    }
    QString path(const QString &below) const { return home + "/" + below; }
    void signIn(const QString &account)
    {
        PropertyList::write(path("syncLogin.plist"), QVariantMap{{"Quarvel username", account}});
    }
    void message(const QByteArray &text)
    {
        QFile file(path("users/carol/SyncMessage"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
};

} // namespace

TEST(DriverStatusWindow, TheStripIsShownOnlyForThisAccountsSyncWithAMessage)
{
    Window w;
    w.message("Syncing 3 files");
    w.model->displaySyncStatus("carol");
    EXPECT_FALSE(w.model->stripVisible) << "no sync sign-in file";
    EXPECT_EQ(w.model->window, QRectF(1040, 680, 400, 220)) << "300 less the 60 strip less 20, in the corner";
    EXPECT_EQ(w.model->tabView, QRectF(14, 10, 350, 140));
    const QRectF hidden = w.model->window;
    w.model->hideSyncStatus();
    EXPECT_EQ(w.model->window, hidden) << "hiding a hidden strip changes nothing";

    w.signIn("dave");
    w.model->displaySyncStatus("carol");
    EXPECT_FALSE(w.model->stripVisible) << "another account's sync";

    w.signIn("carol");
    QFile::remove(w.path("users/carol/SyncMessage"));
    w.model->displaySyncStatus("carol");
    EXPECT_FALSE(w.model->stripVisible) << "no message";

    w.message("Syncing 3 files");
    w.model->displaySyncStatus("carol");
    EXPECT_TRUE(w.model->stripVisible);
    EXPECT_EQ(w.model->syncMessage, "Syncing 3 files");
    EXPECT_EQ(w.model->window, QRectF(1040, 600, 400, 300)) << "the saved frame, moved to the corner";
    EXPECT_EQ(w.model->tabView, QRectF(10, 130, 350, 140));
    EXPECT_EQ(w.model->strip, QRectF(0, 0, 400, 60));

    // A message that is a link to a file outside the home is never read, so never shown.
    const QString secret = w.world.root() + "/secret";
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not for the strip");
    }
    QFile::remove(w.path("users/carol/SyncMessage"));
    ASSERT_TRUE(QFile::link(secret, w.path("users/carol/SyncMessage")));
    w.model->displaySyncStatus("carol");
    EXPECT_FALSE(w.model->stripVisible);
    EXPECT_NE(w.model->syncMessage, "not for the strip");
    QFile::remove(w.path("users/carol/SyncMessage"));
    w.message("Syncing 3 files");
    w.model->displaySyncStatus("carol");

    // A second show only refreshes the message.
    w.model->window.moveTo(5, 5);
    w.message("Synced");
    w.model->displaySyncStatus("carol");
    EXPECT_EQ(w.model->syncMessage, "Synced");
    EXPECT_EQ(w.model->window.topLeft(), QPointF(5, 5));
}

TEST(DriverStatusWindow, CornerPosition)
{
    Window w;
    w.model->setWindowPositiontoTopRightCorner();
    EXPECT_EQ(w.model->window.topLeft(), QPointF(1040, 600));
    w.model->screen = QRectF();
    w.model->setWindowPositiontoTopRightCorner();
    EXPECT_EQ(w.model->window.topLeft(), QPointF(-400, -300)) << "no main screen: a zero frame";
}

TEST(DriverStatusWindow, SyncPauseButton)
{
    Window w;
    w.model->setSyncPauseButtonTitle();
    EXPECT_EQ(w.model->button, DriverStatusWindow::runningButton()) << "no Sync.plist: running";
    PropertyList::write(w.path("users/Sync.plist"), QVariantMap{{"Pause", true}});
    w.model->setSyncPauseButtonTitle();
    EXPECT_EQ(w.model->button, (DriverStatusWindow::Button{"", "QV_resume.png", "Resume sync operations"}));

    w.model->syncPauseResume();
    EXPECT_EQ(w.model->button, (DriverStatusWindow::Button{" ", "QV_pause.png", "Pause sync operations"}));
    ASSERT_EQ(w.link.monitors.size(), 1);
    EXPECT_EQ(w.link.monitors.at(0).toMap(), (QVariantMap{{"type", "5000"}, {"data", ""}}));
    EXPECT_EQ(w.link.lastTag, 5000);
    w.model->syncPauseResume();
    EXPECT_EQ(w.model->button, DriverStatusWindow::pausedButton());
    EXPECT_TRUE(PropertyList::readDictionary(w.path("users/Sync.plist")).value("Pause").toBool())
        << "the button does not write the file";
}
