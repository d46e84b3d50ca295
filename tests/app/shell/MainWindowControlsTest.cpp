// Every control a signed-in user sees in the main window, clicked as the user would, in a fresh
// application each: what the click did that the user or the engine could see.
#include "tests/app/shell/SignedInApplication.h"
#include "tests/support/QVSessionSignalTestAccess.h"

#include "app/localbackup/LocalBackupTab.h"
#include "app/onlinebackup/ArchiveCleanupDeleteSession.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/restore/RemoteViewController.h"
#include "app/scheduler/SchedulerTab.h"
#include "app/settings/SettingsTab.h"
#include "app/shell/QVSessionSignal.h"
#include "app/sync/SyncTab.h"
#include "app/trash/AccountListPages.h"
#include "app/views/QVTabViewController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDirIterator>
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
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using shelltest::allTabs;
using shelltest::SignedInApplication;

// Web pages the views open through the desktop, recorded instead.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QStringList urls;
public slots:
    void openUrl(const QUrl &url) { urls << url.toString(); }
};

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
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->count() > 1; // one entry offers no choice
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
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), labelOf(widget));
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
        // A text squeezed to nothing says nothing to the user.
        text += label->width() > 0 && label->height() > 0 ? QLatin1Char(' ') + label->text()
                                                          : QStringLiteral(" (no room)");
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
    QStringList notices; // session notices for the monitor ("<name> <object>")
    QStringList signIn;  // what the sign-in window was asked to do
    QString tab;         // the view selected afterwards, when another
    QStringList changes; // other widgets whose state changed

    bool nothing() const
    {
        return frames.isEmpty() && alerts.isEmpty() && pages.isEmpty() && windows.isEmpty() &&
               notices.isEmpty() && signIn.isEmpty() && tab.isEmpty() && changes.isEmpty();
    }
    QString text() const
    {
        QStringList parts;
        for (const auto &[name, list] :
             {std::pair{"frames", frames}, std::pair{"alerts", alerts}, std::pair{"pages", pages},
              std::pair{"windows", windows}, std::pair{"notices", notices}, std::pair{"sign-in", signIn}})
            if (!list.isEmpty())
                parts << QStringLiteral("%1: %2").arg(QLatin1String(name), list.join(QStringLiteral(" | ")));
        if (!tab.isEmpty())
            parts << QStringLiteral("tab: ") + tab;
        if (!changes.isEmpty())
            parts << QStringLiteral("changes: %1 (%2)")
                         .arg(changes.size())
                         .arg(changes.mid(0, 4).join(QStringLiteral("; ")));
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
        QVSessionSignalTestAccess::setSink([this](const QString &name, const QVariantMap &info) {
            notices << QStringLiteral("%1 %2").arg(name, info.value(QStringLiteral("object")).toString());
        });
    }
    void TearDown() override
    {
        QVSessionSignalTestAccess::setSink({});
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
    static std::vector<std::pair<QString, QWidget *>> controlsOf(SignedInApplication &app,
                                                                 const QString &view)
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
    // meanwhile are noted and closed. `until` tells when the expected effect is there (waited for
    // up to 5 s); without it the click's queued work runs and nothing more is waited for.
    Seen act(SignedInApplication &app, QWidget *control, const std::function<bool(const Seen &)> &until = {})
    {
        // What the sign-in started (listings, searches) settles first: it is not the click's doing.
        const auto searching = [](const Snapshot &shot) {
            return std::any_of(shot.cbegin(), shot.cend(), [](const auto &entry) {
                return entry.second.startsWith(QLatin1String("1 ")) &&
                       entry.second.contains(QLatin1String("Searching"));
            });
        };
        // A listing of the restore tab may sit on the service longer than a still moment lasts.
        const auto listing = [&app] {
            const auto *restore = dynamic_cast<RemoteViewController *>(app.controller->views().restore);
            return restore && restore->treeModel()->runningListings() > 0;
        };
        Snapshot before = snapshot(control);
        for (int round = 0; round < 200; ++round) {
            RecordingEnginePeer::waitFor([] { return false; }, 25);
            Snapshot now = snapshot(control);
            const bool settled = now == before && !searching(now) && !listing();
            before = std::move(now);
            if (settled)
                break;
        }
        QSet<QWidget *> tops;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                tops.insert(top);
        const QString tabBefore = app.controller->mTabViewController()->selectedTitle();
        const int framesBefore = app.peer.frames().size();
        const int openedBefore = app.opened.size();
        const int detachedBefore = app.detached.size();
        const int urlsBefore = urls.urls.size();
        const int signInBefore = app.views.log.of(QStringLiteral("signIn.")).size();
        const int noticesBefore = notices.size();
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
            const QRect mark =
                radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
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
            // Into the first field (a time's hours), then one step: down from the top (a drawn
            // evening time may be 23 hours, which does not step up).
            const auto *time = qobject_cast<QDateTimeEdit *>(spin);
            const auto *number = qobject_cast<QSpinBox *>(spin);
            const bool atTop =
                (time && time->time().hour() == 23) || (number && number->value() == number->maximum());
            QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(4, spin->height() / 2));
            QTest::keyClick(spin, atTop ? Qt::Key_Down : Qt::Key_Up);
        }
        const auto collect = [&] {
            seen.frames.clear();
            for (int i = framesBefore; i < app.peer.frames().size(); ++i)
                seen.frames << frameName(app.peer.frames().at(i));
            seen.alerts = app.presenter.shown;
            seen.pages =
                app.opened.mid(openedBefore) + app.detached.mid(detachedBefore) + urls.urls.mid(urlsBefore);
            seen.notices = notices.mid(noticesBefore);
            // Every click in the window hides the disconnect panel: not the control's action.
            seen.signIn = app.views.log.of(QStringLiteral("signIn.")).mid(signInBefore);
            seen.signIn.removeAll(QStringLiteral("signIn.closeDisconnectWindow()"));
        };
        // What the click sent reaches the engine; what it queued runs.
        RecordingEnginePeer::waitFor(
            [&] {
                collect();
                return until && until(seen);
            },
            until ? 5000 : 20);
        closer.stop();
        collect();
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
                seen.changes << describe(widget) + QStringLiteral(": ") + was->second +
                                    QStringLiteral(" -> ") + state;
        }
        return seen;
    }

    UrlRecorder urls;
    QStringList notices;
};

// What a control is for, and how the sweep knows it did that.
enum class Does {
    Sends,    // the engine receives a frame of that name
    Alerts,   // the alert panel shows a message that starts so
    Opens,    // a web page or program whose address or command contains it
    Shows,    // a window, dialog or menu (or a call of the sign-in window) whose description contains it
    Notifies, // a session notice for the monitor that contains it
    Selects,  // the sidebar selects that view
    Changes,  // another widget of the window changes so (its description contains it)
    Saves,    // an input: the view's save button (named here) stores something else than without it
    Nothing,  // nothing to do in this state (the choice already made, no rows to select)
};

struct Entry {
    const char *view;
    const char *control;
    Does does;
    const char *what;
    const char *first = ""; // a control of the view set before (an input that counts only with it)
};

// Every visible, enabled control of the signed-in main window with nothing running, by view.
const Entry kControls[] = {
    {"Sidebar", "loginButton", Does::Shows, "menu [Sign Out]"},
    {"Sidebar", "QPushButton \"Upgrade\"", Does::Alerts, "The upgrade page could not be opened"},
    {"Sidebar", "mSearchField", Does::Selects, "Search"},
    {"Sidebar", "KButtonCell \"View Logs\"", Does::Opens, "VurivevAzoveri"},
    {"Sidebar", "KButtonCell \"Help\"", Does::Opens, "/help/Mac/backup.htm"},
    {"Sidebar", "KButtonCell \"Show sign-in\"", Does::Shows, "signIn.DisconnectAccount()"},

    // The online choice, already made, shows its countdown place again (blank with no schedule).
    {"Backup", "QRadioButton \"Backup files to my Quarvel account\"", Does::Changes,
     "mBackupTimerDisplay: 0 1"},
    {"Backup", "QRadioButton \"Backup files to Local, Wi-Fi or Drovik device\"", Does::Changes,
     "Select a device for local backup"},
    {"Backup", "QPushButton \"Archive Cleanup\"", Does::Alerts,
     "Unable to proceed as your backup set is empty"},
    {"Backup", "QPushButton \"Backup location\"", Does::Changes, "backupLocationLabel: 1 1"},
    {"Backup", "startBackupImmdtly", Does::Alerts, "There are no files / folders selected for backup."},
    {"Backup", "changeBackupset", Does::Shows, "modal backupsetWindow"},
    {"Backup", "onlineHelp", Does::Opens, "/help/Mac/backup.htm"},
    {"Backup", "scheduleOnlineBackupNowButton", Does::Selects, "Scheduler"},
    {"Backup", "backupSettingButton", Does::Selects, "Settings"},
    {"Backup", "bandwidthButton", Does::Shows, "modal bandwidthWindow"},
    {"Backup", "excludeSettingsButton", Does::Shows, "excludeWindow"},
    {"Backup", "sendErrorReportButton", Does::Notifies, "sendErrorReport"},

    {"Restore", "mShareButton", Does::Alerts,
     "Your account has been configured with a private encryption key."},
    {"Restore", "mDeleteFileFromServerButton", Does::Changes, "No items selected"},
    {"Restore", "mHelpButton", Does::Opens, "/help/Mac/restore.htm"},
    {"Restore", "mViewTrashButton", Does::Selects, "Trash"},
    {"Restore", "radioBtn", Does::Nothing, ""},
    // No local volume in this state: the local source is refused and the online one kept.
    {"Restore", "secondRadioBtn", Does::Alerts, "Unable to proceed as destination volume ejected."},
    {"Restore", "QPushButton \"Change...\"", Does::Shows, "modal QFileDialog"},
    {"Restore", "mRestoreButton", Does::Alerts, "Please select a file/folder that you wish to restore."},
    {"Restore", "mRestoreScheduleButton", Does::Alerts, "There are no files / folders selected for restore."},

    {"Scheduler", "QComboBox \"\"", Does::Saves, "saveSchedule"},
    // A time without a day is no schedule: the time counts once a day is ticked.
    {"Scheduler", "QTimeEdit \"\"", Does::Saves, "saveSchedule", "QCheckBox \"Mon\""},
    {"Scheduler", "dailyScheduleJobButton", Does::Saves, "saveSchedule"},
    {"Scheduler", "QCheckBox \"Sun\"", Does::Saves, "saveSchedule"},
    {"Scheduler", "QCheckBox \"Mon\"", Does::Saves, "saveSchedule"},
    {"Scheduler", "QCheckBox \"Tue\"", Does::Saves, "saveSchedule"},
    {"Scheduler", "QCheckBox \"Wed\"", Does::Saves, "saveSchedule"},
    {"Scheduler", "QCheckBox \"Thu\"", Does::Saves, "saveSchedule"},
    {"Scheduler", "QCheckBox \"Fri\"", Does::Saves, "saveSchedule"},
    {"Scheduler", "QCheckBox \"Sat\"", Does::Saves, "saveSchedule"},
    {"Scheduler", "QCheckBox \"Start immediately\"", Does::Changes, "QTimeEdit: 1 1 -> 1 0"},
    {"Scheduler", "QCheckBox \"Send e-mail notification to\"", Does::Changes, "Every backup"},
    {"Scheduler", "QCheckBox \"Stop the scheduled backup at\"", Does::Alerts,
     "You have set '05:00:00' as the cut-off"},
    {"Scheduler", "QCheckBox \"Show desktop notifications\"", Does::Saves, "saveSchedule"},
    {"Scheduler", "QCheckBox \"Start the missed scheduled backup when computer is turned on\"", Does::Saves,
     "saveSchedule"},
    {"Scheduler", "saveSchedule", Does::Sends, "RemoteManage"},

    // The first Enable Sync asks the account service for the sync account at once (the folder's
    // place is the Change button's); no service answers here, so the user is told it failed.
    {"Sync", "QPushButton \"Enable Sync\"", Does::Alerts, "Failed to enable sync. Try again."},
    {"Sync", "QPushButton \"Online Tour\"", Does::Opens, "online-file-sync.htm"},

    {"Settings", "QToolButton \"\"", Does::Changes, "QGroupBox: 1 1 -> 0 1"},
    {"Settings", "mpcNameTextField", Does::Saves, "saveSettings"},
    {"Settings", "QCheckBox \"Wake up the computer for scheduled backups and prevent sleep during backups\"",
     Does::Saves, "saveSettings"},
    {"Settings", "QCheckBox \"Shut down the computer after a scheduled job completes\"", Does::Saves,
     "saveSettings"},
    {"Settings", "QCheckBox \"Alert me when backups are unsuccessful for\"", Does::Saves, "saveSettings"},
    {"Settings", "QSpinBox \"\"", Does::Saves, "saveSettings"},
    {"Settings", "QCheckBox \"Install updates automatically\"", Does::Saves, "saveSettings"},
    {"Settings", "QCheckBox \"Start Quarvel Online Backup Monitor on system startup\"", Does::Saves,
     "saveSettings"},
    {"Settings", "QCheckBox \"Use black and white tray icons\"", Does::Saves, "saveSettings"},
    {"Settings", "QCheckBox \"Show hidden files\"", Does::Saves, "saveSettings"},
    {"Settings", "QCheckBox \"Upload multiple file chunks at a time\"", Does::Saves, "saveSettings"},
    {"Settings",
     "QSpinBox \"Quarvel will notify your backup as \u2018Failure\u2019 if the number of files failed for "
     "backup is "
     "more than  5% of the total files backed up.\"",
     Does::Saves, "saveSettings"},
    {"Settings", "QCheckBox \"Report a backup as failed when missing files exceed\"", Does::Saves,
     "saveSettings"},
    {"Settings",
     "QSpinBox \"On selecting this option, Quarvel will notify your backup as \u2018Failure\u2019 if the "
     "number of "
     "files missing for backup is more than  5% of the total files backed up.\"",
     Does::Saves, "saveSettings"},
    {"Settings", "QCheckBox \"Back up changes\"", Does::Shows, "window cdpPanel"},
    {"Settings", "cdpHelpButton", Does::Shows, "window cdpPanel"},
    {"Settings", "QPushButton \"General\"", Does::Nothing, ""},
    {"Settings", "QPushButton \"Exclusions\"", Does::Changes, "QHeaderView: 0 1"},
    {"Settings", "QPushButton \"Archive cleanup\"", Does::Changes,
     "mCleanupNowButton: 0 1 Cleanup Now 0 -> 1 1"},
    {"Settings", "QPushButton \"Bandwidth\"", Does::Changes, "NetworkViewController: 0 1 -> 1 1"},
    {"Settings", "saveSettings", Does::Sends, "RemoteManage"},

    {"Search", "searchViewField", Does::Changes, "Items not found"},
    {"Search", "QCheckBox \"Select all\"", Does::Nothing, ""},
    {"Search", "mSearchShareButton", Does::Alerts,
     "Your account has been configured with a private encryption key."},
    {"Search", "mSearchDeleteButton", Does::Changes, "Select file(s) to delete"},
    {"Search", "searchHelpButton", Does::Opens, "/help/Mac/search.htm"},
    {"Search", "QPushButton \"Restore to:\"", Does::Shows, "modal QFileDialog"},
    {"Search", "mRestoreButton", Does::Alerts, "Please select a file that you wish to restore."},
    {"Search", "backButton", Does::Selects, "Restore"},

    {"Trash", "QCheckBox \"\"", Does::Nothing, ""},
    {"Trash", "QPushButton \"Restore Now\"", Does::Alerts, "Please select a file that you wish to restore."},
    {"Trash", "QPushButton \"Restore to:\"", Does::Shows, "modal QFileDialog"},
    {"Trash", "trashBackuBtn", Does::Selects, "Restore"},

    {"Local Backup", "OnlineHelp", Does::Opens, "/help/Mac/local_backup.htm"},
    {"Local Backup", "localSendReportButton", Does::Notifies, "sendErrorReport"},
    {"Local Backup", "localBackupSettingsButton", Does::Selects, "Settings"},
    {"Local Backup", "ViewExclude", Does::Shows, "window localExcludeWindow"},
    {"Local Backup", "localChangeBackupSetButton", Does::Shows, "modal LocalTreeView \""},
    {"Local Backup", "localBackupVolumes", Does::Shows, "modal localBackupLocation"},
    {"Local Backup", "scheduleBtn", Does::Selects, "Scheduler"},
    {"Local Backup", "mRestoreNowButton", Does::Alerts, "Unable to proceed as destination volume ejected."},
    {"Local Backup", "mBackupNowButton", Does::Alerts, "Please select file(s)/folder(s) for local backup."},
};

bool anyContains(const QStringList &list, const QString &text)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const QString &item) { return item.contains(text); });
}

bool did(const Seen &seen, Does does, const QString &what)
{
    switch (does) {
    case Does::Sends:
        return seen.frames.contains(what);
    case Does::Alerts:
        return std::any_of(seen.alerts.cbegin(), seen.alerts.cend(),
                           [&](const QString &alert) { return alert.startsWith(what); });
    case Does::Opens:
        return anyContains(seen.pages, what);
    case Does::Shows:
        return anyContains(seen.windows, what) || anyContains(seen.signIn, what);
    case Does::Notifies:
        return anyContains(seen.notices, what);
    case Does::Selects:
        return seen.tab == what;
    case Does::Changes:
        return anyContains(seen.changes, what);
    case Does::Saves:
    case Does::Nothing:
        return seen.nothing();
    }
    return false;
}

// Every value of a stored value, by its place ("key/0/key").
void flatten(const QString &place, const QVariant &value, std::map<QString, QByteArray> &into)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            flatten(place + QLatin1Char('/') + it.key(), it.value(), into);
    } else if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        for (int i = 0; i < list.size(); ++i)
            flatten(place + QLatin1Char('/') + QString::number(i), list.at(i), into);
    } else {
        into[place] = value.toString().toUtf8();
    }
}

// What the application's bundle stores, value by value (a property list's values each on their
// own), without the traces and session logs that any run writes. Places are relative to the bundle.
std::map<QString, QByteArray> storedValues(const SignedInApplication &app)
{
    std::map<QString, QByteArray> values;
    const QString root = app.bundle.root();
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/Logs/")) || path.endsWith(QLatin1String(".log")) ||
            path.contains(QLatin1String("Trace")))
            continue;
        const QString place = path.mid(root.size());
        if (path.endsWith(QLatin1String(".plist"))) {
            flatten(place, PropertyList::read(path), values);
            continue;
        }
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            values[place] = file.readAll();
    }
    return values;
}

QStringList differing(const std::map<QString, QByteArray> &a, const std::map<QString, QByteArray> &b)
{
    QStringList places;
    for (const auto &[place, data] : a) {
        const auto other = b.find(place);
        if (other == b.end() || other->second != data)
            places << place;
    }
    for (const auto &[place, data] : b)
        if (!a.count(place))
            places << place;
    return places;
}

class EveryVisibleControl : public MainWindowControls, public ::testing::WithParamInterface<const char *> {};

// The controls one view shows and the table below name each other: a control the table does not
// name fails the sweep, so a new control comes with its action; one the table names and the view
// does not show fails too.
TEST_P(EveryVisibleControl, IsInTheTable)
{
    const QString shown = QString::fromUtf8(GetParam());
    QStringList found;
    auto app = freshApplication();
    ASSERT_FALSE(HasFatalFailure());
    if (shown != kSidebar) {
        ASSERT_TRUE(app->controller->mTabViewController()->itemTitles().contains(shown));
    }
    for (const auto &[key, widget] : controlsOf(*app, shown))
        found << key;
    QStringList listed;
    for (const Entry &entry : kControls)
        if (QString::fromUtf8(entry.view) == shown)
            listed << QString::fromUtf8(entry.control);
    for (const QString &key : found)
        EXPECT_TRUE(listed.contains(key)) << "a control the table does not name: " << key.toStdString();
    for (const QString &key : listed)
        EXPECT_TRUE(found.contains(key))
            << "not shown: the table names a control the window does not have: " << key.toStdString();
}

// The sidebar and every view a signed-in storage-service account has (no dedup trash).
INSTANTIATE_TEST_SUITE_P(MainWindow, EveryVisibleControl,
                         ::testing::Values("Sidebar", "Backup", "Restore", "Scheduler", "Sync", "Settings",
                                           "Search", "Trash", "Local Backup"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return QString::fromUtf8(info.param).remove(QLatin1Char(' ')).toStdString();
                         });

// A failing case names its control, not an address.
void PrintTo(const Entry *entry, std::ostream *out)
{
    *out << entry->view << " / " << entry->control;
}

class EveryListedControl : public MainWindowControls, public ::testing::WithParamInterface<const Entry *> {};

// Each control of the table, in an application of its own, clicked as a user would: it does what
// the table says.
TEST_P(EveryListedControl, DoesItsAction)
{
    const Entry &entry = *GetParam();
    const QString view = QString::fromUtf8(entry.view);
    const QString key = QString::fromUtf8(entry.control);
    const QString what = QString::fromUtf8(entry.what);
    SCOPED_TRACE(key.toStdString());
    auto app = freshApplication();
    ASSERT_FALSE(HasFatalFailure());
    QWidget *control = nullptr;
    for (const auto &[k, widget] : controlsOf(*app, view))
        if (k == key)
            control = widget;
    ASSERT_NE(control, nullptr) << "not shown: the table names a control the window does not have";
    if (entry.does != Does::Saves) {
        const Seen seen = act(*app, control, [&](const Seen &s) {
            return entry.does != Does::Nothing && did(s, entry.does, what);
        });
        EXPECT_TRUE(did(seen, entry.does, what)) << "seen: " << seen.text().toStdString();
        return;
    }
    // An input: the view's save stores something else after it changed. Two saves without a
    // change tell what any save changes (times).
    QWidget *save = nullptr;
    for (const auto &[k, widget] : controlsOf(*app, view))
        if (k == what)
            save = widget;
    ASSERT_NE(save, nullptr) << "the view's save button";
    // A save button rests a moment after each save (the saved-changes box shows).
    if (*entry.first) {
        for (const auto &[k, widget] : controlsOf(*app, view))
            if (k == QString::fromUtf8(entry.first))
                act(*app, widget);
    }
    const auto saveOnce = [&] {
        act(*app, save);
        EXPECT_TRUE(RecordingEnginePeer::waitFor([&] { return save->isEnabled(); }));
        return storedValues(*app);
    };
    const std::map<QString, QByteArray> first = saveOnce();
    const std::map<QString, QByteArray> second = saveOnce();
    const Seen seen = act(*app, control);
    saveOnce();
    QStringList stored = differing(second, storedValues(*app));
    const QStringList noise = differing(first, second);
    for (const QString &place : noise)
        stored.removeAll(place);
    EXPECT_FALSE(stored.isEmpty()) << "the save stores the same with and without the change; seen: "
                                   << seen.text().toStdString() << "; any save changes: "
                                   << noise.join(QStringLiteral(", ")).toStdString();
}

std::vector<const Entry *> allEntries()
{
    std::vector<const Entry *> entries;
    for (const Entry &entry : kControls)
        entries.push_back(&entry);
    return entries;
}

// Named by view and place in the table, then the control's letters: "Settings_04_QCheckBoxWakeup".
std::string entryName(const ::testing::TestParamInfo<const Entry *> &info)
{
    int place = 0;
    for (const Entry &entry : kControls) {
        if (&entry == info.param)
            break;
        if (qstrcmp(entry.view, info.param->view) == 0)
            ++place;
    }
    QString letters;
    for (const QChar c : QString::fromUtf8(info.param->control))
        if (c.isLetterOrNumber() && c.unicode() < 128 && letters.size() < 32)
            letters += c;
    return QStringLiteral("%1_%2_%3")
        .arg(QString::fromUtf8(info.param->view).remove(QLatin1Char(' ')))
        .arg(place, 2, 10, QLatin1Char('0'))
        .arg(letters)
        .toStdString();
}

INSTANTIATE_TEST_SUITE_P(MainWindow, EveryListedControl, ::testing::ValuesIn(allEntries()), entryName);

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
                                                 app.bundle.root() + QStringLiteral("/sessions"), {});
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
