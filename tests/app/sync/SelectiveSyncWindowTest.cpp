// The selective-sync chooser against the service stand-in: the tree as listed, ticks, the
// removal question, cancelling back to the file, a failed listing and the context menu.
#include "tests/standins/StandinHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TreeModelTestAccess.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "app/sync/SelectiveSyncViewController.h"
#include "app/views/QVAlertPresenter.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_sync_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

struct RecordingCenter : DistributedNotificationCenter {
    RecordingCenter() : DistributedNotificationCenter(QDBusConnection(QStringLiteral("none"))) {}
    void post(const QString &name, const QVariantMap &) override { posts << name; }
    void arrive(const QString &name) { deliver(name, {}); }
    QStringList posts;
};

struct ScriptedAlerts : QVAlertPresenter {
    int present(const QVAlertRequest &request) override
    {
        shown << request.message;
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
    QStringList shown;
    QList<int> answers;
};

class SelectiveSyncWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        h.createAccount("alice", "pw");
        const QString src = h.path("src");
        const QStringList names{"/Docs/Old/a.txt", "/Docs/Sub/b.txt", "/Music/c.mp3", "/Photos/10/d.jpg",
                                "/Photos/2/e.jpg", "/top.txt"};
        for (const QString &name : names)
            TestFiles::write(src + name, name.toUtf8());
        h.secretFile("pw.enc", "pw");
        const auto run = h.runEngine({"--files-from=" + h.writeList("list", names), "--relative", "--xml-output",
                                      "--encode", "--password-file=" + h.path("pw.enc"), src,
                                      QString("--port=%1").arg(h.port()), "alice@127.0.0.1::home/"});
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
        selective = h.path("SelectiveSync.plist");
        syncFolder = h.path("Cloud-Drive");
        QDir().mkpath(syncFolder + "/Docs");
    }

    std::unique_ptr<SelectiveSyncViewController> makeWindow()
    {
        SelectiveSyncWindowHost host;
        host.selectiveSyncFile = selective;
        host.syncDetails = [this] {
            const QString server = QString("127.0.0.1:%1").arg(h.port());
            return QVariantMap{{"vornwebserver", server},
                               {"vornwebsrvrip", server},
                               {"DedavirOrod username", "alice"},
                               {"DedavirOrod password", encryptedString(password)}};
        };
        host.syncFolder = [this] { return syncFolder; };
        host.openFolder = [this](const QString &path) { opened << path; };
        host.viewOnWeb = [this](const QString &path) { web << path; };
        auto window = std::make_unique<SelectiveSyncViewController>(host, alerts, &center);
        window->initializers();
        EXPECT_TRUE(settle(*window));
        return window;
    }

    static bool settle(SelectiveSyncViewController &window)
    {
        QDeadlineTimer deadline(60000);
        do {
            zptest::serveEvents();
            QThread::yieldCurrentThread();
            if (deadline.hasExpired())
                return false;
        } while (window.model().runningListings() > 0);
        return true;
    }

    // Names and check states of the rows below `parent`: "Docs=1".
    static QStringList rows(SelectiveSyncViewController &window, const QModelIndex &parent = {})
    {
        QStringList out;
        auto &model = window.model();
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            const int state = model.data(index, Qt::CheckStateRole).toInt();
            out << model.data(index, Qt::DisplayRole).toString() + "=" +
                       (state == Qt::Checked ? "1" : state == Qt::Unchecked ? "0" : "-1");
        }
        return out;
    }

    static QModelIndex open(SelectiveSyncViewController &window, const QString &path)
    {
        const QModelIndex index = SyncTreeViewControllerTestAccess::indexForPath(window.model(), path);
        window.model().fetchMore(index);
        EXPECT_TRUE(settle(window));
        return SyncTreeViewControllerTestAccess::indexForPath(window.model(), path);
    }

    static void tick(SelectiveSyncViewController &window, const QString &path)
    {
        window.model().setData(SyncTreeViewControllerTestAccess::indexForPath(window.model(), path),
                               Qt::Unchecked, Qt::CheckStateRole);
    }

    QVariantMap saved() const { return PropertyList::readDictionary(selective); }

    StandinHarness h;
    TestBundle bundle{MainBundle::Application::Windowed,
                      QVariantMap{{"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"}}};
    QString selective;
    QString syncFolder;
    QString password = "pw";
    ScriptedAlerts alerts;
    RecordingCenter center;
    QStringList opened;
    QStringList web;
};

} // namespace

TEST_F(SelectiveSyncWindowTest, TicksTheQuestionSavingAndCancelling)
{
    ASSERT_TRUE(PropertyList::write(selective, QVariantMap{{"/Docs", "1"}, {"/Music", "0"}}));
    auto window = makeWindow();
    // Folders only, in a reader's order; the file's "0" wins over the default tick.
    EXPECT_EQ(rows(*window), (QStringList{"Docs=1", "Music=0", "Photos=1"}));
    const QModelIndex photos = open(*window, "/Photos");
    EXPECT_EQ(rows(*window, photos), (QStringList{"2=1", "10=1"}));
    const QModelIndex docs = open(*window, "/Docs");
    EXPECT_EQ(rows(*window, docs), (QStringList{"Old=1", "Sub=1"}));
    EXPECT_FALSE(window->saveButton()->isEnabled());
    // The listing's times show as month-day-year and minutes.
    const QModelIndex old = SyncTreeViewControllerTestAccess::indexForPath(window->model(), "/Docs/Old");
    const QString shown =
        window->model()
            .data(old.siblingAtColumn(SyncTreeViewController::DateModified), Qt::DisplayRole)
            .toString();
    const QRegularExpression form("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d$");
    EXPECT_TRUE(form.match(shown).hasMatch()) << shown.toStdString();

    // Unticking one folder below a ticked one leaves the folder partly ticked.
    tick(*window, "/Docs/Old");
    EXPECT_EQ(rows(*window, docs), (QStringList{"Old=0", "Sub=1"}));
    EXPECT_EQ(rows(*window).first(), "Docs=-1");
    EXPECT_EQ(window->entries().stateOf("/Docs"), "-1");
    EXPECT_TRUE(window->saveButton()->isEnabled());

    // Cancel: the file's states come back, an unsaved folder takes its saved ancestor's.
    window->show();
    window->cancelBtnAction();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(rows(*window, docs), (QStringList{"Old=1", "Sub=1"}));
    EXPECT_EQ(window->entries().stateOf("/Docs"), "1");
    EXPECT_EQ(window->entries().stateOf("/Docs/Old"), "1");

    // New folders were listed: Save asks first, and "No" writes nothing.
    tick(*window, "/Docs/Old");
    alerts.answers = {0};
    window->okBtnAction();
    EXPECT_EQ(alerts.shown, QStringList{SelectiveSyncViewController::removalQuestion()});
    EXPECT_EQ(saved(), (QVariantMap{{"/Docs", "1"}, {"/Music", "0"}}));
    EXPECT_TRUE(center.posts.isEmpty());

    alerts.answers = {1};
    window->okBtnAction();
    EXPECT_EQ(saved().value("/Docs/Old"), "0");
    EXPECT_EQ(saved().value("/Docs"), "-1");
    EXPECT_EQ(saved().value("/Photos/10"), "1");
    EXPECT_EQ(center.posts, QStringList{"selectiveSyncPlistDidChange"});
    EXPECT_FALSE(window->saveButton()->isEnabled());

    // Ticking it back needs no question (no saved "1" turns "0") and is saved at once.
    alerts.shown.clear();
    tick(*window, "/Docs/Old");
    window->okBtnAction();
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(saved().value("/Docs/Old"), "1");
    EXPECT_EQ(saved().value("/Docs"), "1");
    EXPECT_EQ(center.posts.size(), 2);
}

TEST_F(SelectiveSyncWindowTest, AFailedListingAlertsOnceAndTheNextOpeningReloads)
{
    password = "wrong";
    auto window = makeWindow();
    EXPECT_EQ(alerts.shown, QStringList{"Unable to retrieve the contents. Try again."});
    EXPECT_TRUE(window->model().listingFailed());
    EXPECT_TRUE(rows(*window).isEmpty());
    EXPECT_FALSE(window->emptyLabel()->isVisibleTo(window.get()));

    password = "pw";
    window->present();
    ASSERT_TRUE(settle(*window));
    EXPECT_EQ(rows(*window), (QStringList{"Docs=1", "Music=1", "Photos=1"}));
    EXPECT_EQ(alerts.shown.size(), 1);

    // The helper asked for a refresh: the next opening lists the top again.
    center.arrive("updateSelectiveSyncUI");
    EXPECT_TRUE(window->shouldRefreshSWindow());
    window->present();
    EXPECT_FALSE(window->shouldRefreshSWindow());
    EXPECT_TRUE(window->model().topListingRunning());
    ASSERT_TRUE(settle(*window));
    EXPECT_EQ(rows(*window).size(), 3);
    window->hide();
}

TEST_F(SelectiveSyncWindowTest, TheContextMenu)
{
    auto window = makeWindow();
    const auto enabled = [](QMenu *menu) {
        QStringList out;
        for (QAction *action : menu->actions())
            if (!action->isSeparator() && action->isEnabled())
                out << action->text();
        return out;
    };
    EXPECT_EQ(enabled(window->contextMenuFor({})), QStringList{"Refresh"});
    // "Open folder" only for a folder that exists in the local sync folder.
    QMenu *docs =
        window->contextMenuFor(SyncTreeViewControllerTestAccess::indexForPath(window->model(), "/Docs"));
    EXPECT_EQ(enabled(docs), (QStringList{"View on web", "Open folder", "Refresh"}));
    EXPECT_EQ(enabled(window->contextMenuFor(
                  SyncTreeViewControllerTestAccess::indexForPath(window->model(), "/Music"))),
              (QStringList{"View on web", "Refresh"}));
    docs = window->contextMenuFor(SyncTreeViewControllerTestAccess::indexForPath(window->model(), "/Docs"));
    docs->actions().at(0)->trigger();
    docs->actions().at(1)->trigger();
    EXPECT_EQ(web, QStringList{"/Docs"});
    EXPECT_EQ(opened, QStringList{syncFolder + "/Docs"});

    // Refresh of a listed folder lists it again and keeps its ticks from the entries.
    open(*window, "/Docs");
    tick(*window, "/Docs/Sub");
    QMenu *again =
        window->contextMenuFor(SyncTreeViewControllerTestAccess::indexForPath(window->model(), "/Docs"));
    again->actions().last()->trigger();
    ASSERT_TRUE(settle(*window));
    EXPECT_EQ(rows(*window, SyncTreeViewControllerTestAccess::indexForPath(window->model(), "/Docs")),
              (QStringList{"Old=1", "Sub=0"}));

    EXPECT_EQ(SelectiveSyncViewController::browseForm("al ice", "p&w", "/My Docs"),
              "uid=al%20ice&pwd=p%26w&op_type=browseFolder&folderPaths=%2FMy%20Docs&from=sync");
}

TEST(SelectiveSyncNames, InAReadersOrder)
{
    const auto less = [](const QString &a, const QString &b) {
        const TreeViewNode x(a, nullptr, 1, true, {}, {}, {});
        const TreeViewNode y(b, nullptr, 1, true, {}, {}, {});
        return SyncTreeViewController::nameLess(x, y);
    };
    const QList<QPair<QString, QString>> ordered{
        {"2", "10"}, {"Photo 9", "photo 10"}, {"apple", "Banana"}, {"a", "a1"}, {"file007", "file8"}, {"x1y2", "x1y10"}};
    for (const auto &[first, second] : ordered) {
        EXPECT_TRUE(less(first, second)) << first.toStdString() << " < " << second.toStdString();
        EXPECT_FALSE(less(second, first)) << second.toStdString() << " > " << first.toStdString();
    }
    EXPECT_FALSE(less("Docs", "docs"));
}
