// Every control a signed-in user sees in the main window, clicked as the user would, in a fresh
// application each: what the click did that the user or the engine could see.
#include "SignedInApplication.h"

#include "localbackup/LocalBackupTab.h"
#include "onlinebackup/ArchiveCleanupDeleteSession.h"
#include "onlinebackup/QVMainControllerBackupHost.h"
#include "restore/QVMainControllerRestoreHost.h"
#include "restore/RemoteViewController.h"
#include "scheduler/SchedulerTab.h"
#include "settings/SettingsTab.h"
#include "sync/SyncTab.h"
#include "trash/AccountListPages.h"
#include "views/QVTabViewController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace {

using shelltest::SignedInApplication;

// Web pages the views open through the desktop, recorded instead.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QStringList urls;
public slots:
    void openUrl(const QUrl &url) { urls << url.toString(); }
};

void allTabs(QVMainControllerOptions &options)
{
    options.backupTab = &QVMainControllerBackupHost::makeTab;
    options.restoreTab = &QVMainControllerRestoreHost::makeTab;
    options.localTab = &LocalBackupTab::makeTab;
    options.settingsTab = &SettingsTab::makeTab;
    options.schedulerTab = &SchedulerTab::makeTab;
    options.searchView = &AccountListPages::searchPage;
    options.trashView = &AccountListPages::trashPage;
    options.dedupTrashView = &AccountListPages::dedupTrashPage;
    options.syncTab = &SyncTab::makeTab;
}

const QString kSidebar = QStringLiteral("Sidebar");

// Parts of other controls, not controls of their own.
bool insideCompound(const QWidget *widget, const QWidget *top)
{
    for (const QWidget *up = widget->parentWidget(); up && up != top; up = up->parentWidget())
        if (qobject_cast<const QLineEdit *>(up) || qobject_cast<const QComboBox *>(up) ||
            qobject_cast<const QAbstractSpinBox *>(up) || qobject_cast<const QAbstractItemView *>(up) ||
            qobject_cast<const QScrollBar *>(up) || qobject_cast<const QTabBar *>(up))
            return true;
    return false;
}

bool isControl(const QWidget *widget)
{
    if (qobject_cast<const QScrollBar *>(widget))
        return false;
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget) ||
           qobject_cast<const QAbstractSlider *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

QString labelOf(const QWidget *widget)
{
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        if (!button->text().isEmpty())
            return button->text();
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return line->placeholderText();
    return widget->toolTip();
}

// A control's name in the table: its object name, else its class and label.
QString keyOf(const QWidget *widget)
{
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), labelOf(widget));
}

// The visible, enabled controls under `top`, in layout order, each with a unique key.
std::vector<std::pair<QString, QWidget *>> controlsUnder(QWidget *top, const QWidget *skip = nullptr)
{
    std::vector<std::pair<QString, QWidget *>> found;
    std::map<QString, int> seen;
    for (QWidget *widget : top->findChildren<QWidget *>()) {
        if (!isControl(widget) || !widget->isVisible() || !widget->isEnabled() || insideCompound(widget, top))
            continue;
        if (skip && skip->isAncestorOf(widget))
            continue;
        QString key = keyOf(widget);
        if (const int n = seen[key]++)
            key += QStringLiteral(" #%1").arg(n + 1);
        found.emplace_back(key, widget);
    }
    return found;
}

// What the user sees of one widget.
QString stateOf(const QWidget *widget)
{
    QString text = QStringLiteral("%1 %2").arg(widget->isVisible()).arg(widget->isEnabled());
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text += QStringLiteral(" %1 %2").arg(button->text()).arg(button->isChecked());
    else if (const auto *label = qobject_cast<const QLabel *>(widget))
        text += QLatin1Char(' ') + label->text();
    else if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        text += QLatin1Char(' ') + line->text();
    else if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        text += QStringLiteral(" %1 %2").arg(combo->currentText()).arg(combo->count());
    else if (const auto *bar = qobject_cast<const QProgressBar *>(widget))
        text += QStringLiteral(" %1").arg(bar->value());
    else if (const auto *slider = qobject_cast<const QAbstractSlider *>(widget))
        text += QStringLiteral(" %1").arg(slider->value());
    else if (const auto *view = qobject_cast<const QAbstractItemView *>(widget))
        text += QStringLiteral(" rows %1").arg(view->model() ? view->model()->rowCount() : -1);
    return text;
}

using Snapshot = std::map<const QWidget *, QString>;

Snapshot snapshot(const QWidget *control)
{
    Snapshot shot;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QWidget *widget : top->findChildren<QWidget *>())
            if (widget != control && !control->isAncestorOf(widget))
                shot[widget] = stateOf(widget);
    }
    return shot;
}

QString describe(const QWidget *widget)
{
    QString name = widget->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->windowTitle().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(widget->windowTitle());
    return name;
}

// What a click did that the user or the engine could see.
struct Seen {
    QStringList frames;  // each frame's "type" (and a core request's operation/action)
    QStringList alerts;  // the alert panel's messages
    QStringList pages;   // web pages and programs opened
    QStringList windows; // windows, dialogs and menus that showed
    QString tab;         // the view selected afterwards, when another
    QStringList changes; // other widgets whose state changed

    bool nothing() const
    {
        return frames.isEmpty() && alerts.isEmpty() && pages.isEmpty() && windows.isEmpty() && tab.isEmpty() &&
               changes.isEmpty();
    }
    QString text() const
    {
        QStringList parts;
        for (const auto &[name, list] : {std::pair{"frames", frames}, std::pair{"alerts", alerts},
                                         std::pair{"pages", pages}, std::pair{"windows", windows}})
            if (!list.isEmpty())
                parts << QStringLiteral("%1: %2").arg(QLatin1String(name), list.join(QStringLiteral(" | ")));
        if (!tab.isEmpty())
            parts << QStringLiteral("tab: ") + tab;
        if (!changes.isEmpty())
            parts << QStringLiteral("changes: %1 (%2)").arg(changes.size()).arg(changes.mid(0, 4).join(QStringLiteral("; ")));
        return parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral(" || "));
    }
};

QString frameName(const QVariantMap &frame)
{
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type != QLatin1String("clientCoreOperation"))
        return type;
    const QVariantMap data = frame.value(QStringLiteral("data")).toMap();
    return QStringLiteral("%1 %2/%3")
        .arg(type)
        .arg(data.value(QStringLiteral("operationType")).toInt())
        .arg(data.value(QStringLiteral("actionType")).toInt());
}

// One fresh signed-in application per control.
class MainWindowControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::ensureApplication();
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &urls, "openUrl");
    }
    void TearDown() override
    {
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    std::unique_ptr<SignedInApplication> freshApplication()
    {
        auto app = std::make_unique<SignedInApplication>();
        app->start(true, allTabs);
        return app;
    }

    // The controls of one view (the sidebar's own under kSidebar), the view selected.
    static std::vector<std::pair<QString, QWidget *>> controlsOf(SignedInApplication &app, const QString &view)
    {
        QVTabViewController *tabs = app.controller->mTabViewController();
        QWidget *sidebar = tabs->findChild<QWidget *>(QStringLiteral("sidebar"));
        if (view == kSidebar) {
            tabs->displayBackupView();
            return controlsUnder(sidebar);
        }
        tabs->selectItem(view);
        QCoreApplication::processEvents();
        return controlsUnder(tabs->mTabView->currentWidget());
    }

    // Clicks (types into, moves) the control as a user would; windows, dialogs and menus that open
    // meanwhile are noted and closed.
    Seen act(SignedInApplication &app, QWidget *control)
    {
        const Snapshot before = snapshot(control);
        QSet<QWidget *> tops;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                tops.insert(top);
        const QString tabBefore = app.controller->mTabViewController()->selectedTitle();
        const int framesBefore = app.peer.frames().size();
        const int pagesBefore = app.opened.size() + app.detached.size() + urls.urls.size();
        app.presenter.shown.clear();

        Seen seen;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                QStringList items;
                if (auto *menu = qobject_cast<QMenu *>(popup))
                    for (QAction *action : menu->actions())
                        items << action->text();
                seen.windows << QStringLiteral("menu [%1]").arg(items.join(QStringLiteral(", ")));
                popup->close();
            } else if (QWidget *modal = QApplication::activeModalWidget()) {
                seen.windows << QStringLiteral("modal ") + describe(modal);
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        closer.start(10);

        if (auto *box = qobject_cast<QCheckBox *>(control)) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect mark = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            QTest::mouseClick(box, Qt::LeftButton, {}, mark.center());
        } else if (auto *radio = qobject_cast<QRadioButton *>(control)) {
            QStyleOptionButton option;
            option.initFrom(radio);
            const QRect mark = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
            QTest::mouseClick(radio, Qt::LeftButton, {}, mark.center());
        } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
            combo->setFocus();
            QTest::keyClick(combo, combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
        } else if (auto *line = qobject_cast<QLineEdit *>(control)) {
            line->setFocus();
            QTest::keyClicks(line, QStringLiteral("notes"));
            QTest::keyClick(line, Qt::Key_Return);
        } else if (auto *slider = qobject_cast<QAbstractSlider *>(control)) {
            slider->setFocus();
            QTest::keyClick(slider, slider->value() == slider->minimum() ? Qt::Key_End : Qt::Key_Home);
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(control)) {
            spin->setFocus();
            QTest::keyClick(spin, Qt::Key_Up);
        }
        // What the click sent reaches the engine; what it queued runs.
        RecordingEnginePeer::waitFor([&] { return app.peer.frames().size() > framesBefore; }, 150);
        closer.stop();

        for (int i = framesBefore; i < app.peer.frames().size(); ++i)
            seen.frames << frameName(app.peer.frames().at(i));
        seen.alerts = app.presenter.shown;
        const QStringList pages = app.opened + app.detached + urls.urls;
        seen.pages = pages.mid(pagesBefore);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && !tops.contains(top)) {
                seen.windows << QStringLiteral("window ") + describe(top);
                top->close();
            }
        const QString tabAfter = app.controller->mTabViewController()->selectedTitle();
        if (tabAfter != tabBefore)
            seen.tab = tabAfter;
        const Snapshot after = snapshot(control);
        for (const auto &[widget, state] : after) {
            const auto was = before.find(widget);
            if (was == before.end())
                seen.changes << QStringLiteral("new ") + describe(widget);
            else if (was->second != state)
                seen.changes << describe(widget) + QStringLiteral(": ") + was->second + QStringLiteral(" -> ") + state;
        }
        return seen;
    }

    UrlRecorder urls;
};

TEST_F(MainWindowControls, Inventory)
{
    auto app = freshApplication();
    ASSERT_FALSE(HasFatalFailure());
    QStringList views{kSidebar};
    views << app->controller->mTabViewController()->itemTitles();
    std::vector<std::pair<QString, QString>> all;
    for (const QString &view : views)
        for (const auto &[key, widget] : controlsOf(*app, view))
            all.emplace_back(view, key);
    app.reset();
    for (const auto &[view, key] : all) {
        auto fresh = freshApplication();
        ASSERT_FALSE(HasFatalFailure());
        QWidget *control = nullptr;
        for (const auto &[k, w] : controlsOf(*fresh, view))
            if (k == key)
                control = w;
        if (!control) {
            std::cout << view.toStdString() << " | " << key.toStdString() << " | NOT FOUND AGAIN\n";
            continue;
        }
        const Seen seen = act(*fresh, control);
        std::cout << view.toStdString() << " | " << key.toStdString() << " | " << seen.text().toStdString()
                  << std::endl;
    }
}

// The service says the account was cancelled, while a cleanup deletes or a restore looks a version
// up: the user is signed out by the sign-in window, as the account button's Sign Out does.
TEST_F(MainWindowControls, ACancelledAccountIsSignedOutAsByTheAccountButton)
{
    const QString cancelled = QStringLiteral("ERROR: YOUR account has been cancelled");
    struct Case {
        const char *name;
        std::function<void(SignedInApplication &)> fail;
    };
    const Case cases[] = {
        {"a cleanup's delete",
         [&](SignedInApplication &app) {
             QVMainControllerBackupHost host(*app.controller);
             ArchiveCleanupDeleteSession session(host, app.bundle.root() + QStringLiteral("/cleanup.plist"),
                                                 app.bundle.root() + QStringLiteral("/sessions"), false);
             VornDeleteController run;
             session.deleteDidFailWithError(cancelled, run);
         }},
        {"a restore's version look-up",
         [&](SignedInApplication &app) {
             auto *restore = dynamic_cast<RemoteViewController *>(app.controller->views().restore);
             ASSERT_NE(restore, nullptr);
             VornSearchController run;
             restore->searchDidFailWithError(cancelled, run);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto app = freshApplication();
        ASSERT_FALSE(HasFatalFailure());
        // The account button's road, for comparison.
        app->controller->mTabViewController()->mSignOutAction->trigger();
        ASSERT_EQ(app->views.log.of(QStringLiteral("signIn.DisconnectAccount")).size(), 1);
        app->views.log.calls.clear();

        c.fail(*app);
        EXPECT_EQ(app->views.log.of(QStringLiteral("signIn.DisconnectAccount")).size(), 1);
    }
}

} // namespace

#include "MainWindowControlsTest.moc"
