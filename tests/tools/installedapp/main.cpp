// zp-installed-app: the windowed application as the installed-layout tests run it for an ordinary
// user. It reads the account's password from its standard input, signs in through the sign-in
// panel as a person would (the stand-in service and the running engine answer), and then reports
// on its standard output, one line each time it changes, what its views show:
//   signed-in
//   local-destination <the drive the local backup view shows>
//   restore-destination <the restore view's destination folder>
//   local-set <the local backup view's set, its paths joined by " | ">
// After the sign-in it takes commands on its standard input, one a line:
//   local-backup <drive name> <folder>
// picks the drive in the local backup view, drops the folder onto its set and presses Backup Now;
// "local-backup-done <the summary, its lines joined by " | ">" once the run's completion shows (or
// "failed" when it shows no summary).
//   online-backup <folder>
// ticks the folder in the online backup view's set window, saves and presses Backup Now;
// "online-backup-done <the summary, its lines joined by " | ">" when the summary shows.
//   online-idle
// "online-idle" once the online backup view shows no backup running.
//   plain-backups
// has the account's backups send files as they are (no deduplication), as the demo does.
//   search <key>
// searches the account from the sidebar's search field; "search-found <the paths found, joined by " | ">".
//   local-restore <drive name> <destination folder><tab><folder backed up>
// chooses "Local Device: [<drive>]" in the restore view's "Restore from" list, opens the drive's
// tree down to the folder, ticks it, chooses the destination and presses Restore;
// "local-restore-done <the summary, its lines joined by " | ">" when the summary shows.
//   minimize
// minimizes the main window ("minimized"); "window-raised" when it comes forward again.
// A second launch of it hands its arguments to the first ("handed-over") and ends; the first says
// "launched-again <the arguments>" and brings its window forward.
// With a session bus (DBUS_SESSION_BUS_ADDRESS) it hears the monitor's notices on it.
// It runs until it is ended; "failed <reason>" and exit status 1 when the sign-in fails.
// Arguments: the account.
#include "app/foundation/AppLocalListingSource.h"
#include "app/localbackup/LocalBackupTab.h"
#include "app/localbackup/LocalBackupViewController.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/FileSystemController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/restore/RemoteViewController.h"
#include "app/restore/RestoreDestination.h"
#include "app/restore/RestoreTreeModel.h"
#include "app/search/SearchViewController.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVSignInBridge.h"
#include "app/shell/QVSingleInstance.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVLoginPanel.h"
#include "app/trash/AccountListPages.h"
#include "app/views/QVAlertPresenter.h"
#include "app/views/QVTabViewController.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/UserIdentityProvider.h"
#include "common/account/ZPUtility.h"
#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "tests/support/FileDrop.h"
#include "tests/support/TreeModelTestAccess.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The end of a run a command started: "<done> <the summary, its lines joined by " | ">", or word
// that the run ended with no summary shown (a failed run shows none).
void sayEnd(const QString &done, const QString &run, const QWidget *panel, const QTextEdit *summary)
{
    if (!panel->isVisible()) {
        say(QStringLiteral("failed the %1 ended with no summary").arg(run));
        return;
    }
    say(done + QLatin1Char(' ') +
        summary->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(" | ")));
}

// A question the application asks is answered as a user who goes on would, and shown to the test.
struct GoOn : QVAlertPresenter {
    int present(const QVAlertRequest &request) override
    {
        std::fprintf(stderr, "alert: %s\n", request.message.toUtf8().constData());
        return 1;
    }
};

// Ticks `folder` in the online backup view's set window as a user does: opens the window, expands
// the tree down to the folder, clicks its check box and saves. Why it could not, or empty.
QString tickInSetWindow(QVMainController &controller, BackupViewController &view, const QString &folder)
{
    controller.mTabViewController()->displayBackupView();
    view.changeBackupset();
    if (!view.backupsetWindow()->isVisible())
        return QStringLiteral("the set window did not open");
    QTreeView *outline = view.backupsetOutline();
    FileSystemController *tree = view.mFileSysController();
    tree->refreshLocalView();
    tree->fetchMore({});
    if (!FileSystemControllerTestAccess::waitForLoads(*tree))
        return QStringLiteral("the tree did not load");
    const QString target = SelectionPaths::bootVolumePath() + folder;
    QStringList chain;
    for (QString path = target; SelectionPaths::isBelow(path, SelectionPaths::volumesRoot());
         path = SelectionPaths::parentPath(path))
        chain.prepend(path);
    QModelIndex index;
    for (const QString &path : chain) {
        TreeViewNode *node = tree->mController().nodeForPath(path);
        if (!node)
            return QStringLiteral("the tree shows no ") + path;
        index = tree->indexForNode(node);
        if (path != target) {
            outline->expand(index);
            if (!FileSystemControllerTestAccess::waitForLoads(*tree))
                return QStringLiteral("the tree did not load ") + path;
        }
    }
    outline->scrollTo(index);
    QApplication::processEvents();
    const QRect cell = outline->visualRect(index);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, QPoint(cell.x() + 10, cell.center().y()));
    if (tree->mController().nodeForPath(target)->checkState() != TreeViewNode::kOn)
        return QStringLiteral("the click left the folder unticked");
    view.saveChanges();
    return QString();
}

// Restores `folder` from the local backup on the drive `drive` into `destination` through the
// restore view's controls. Why it could not start, or empty.
QString restoreFromDrive(QVMainController &controller, RemoteViewController &view, const QString &drive,
                         const QString &destination, const QString &folder)
{
    controller.mTabViewController()->displayRemoteView();
    QApplication::processEvents();
    view.addDestinationsToPopupButton();
    QComboBox *source = view.destinationPopup();
    const int local = source->findText(QStringLiteral("Local Device: [%1]").arg(drive));
    QStringList offered;
    for (int i = 0; i < source->count(); ++i)
        offered << source->itemText(i);
    if (local < 0)
        return QStringLiteral("\"Restore from\" offers only: ") + offered.join(QStringLiteral(", "));
    source->setCurrentIndex(local);
    emit source->activated(local);
    QComboBox *volumes = view.localVolumePopup();
    const int volume = volumes->findText(drive);
    if (volume < 0)
        return QStringLiteral("the drive list does not hold ") + drive;
    if (volumes->currentIndex() != volume) {
        volumes->setCurrentIndex(volume);
        emit volumes->activated(volume);
    }
    RestoreTreeModel *model = view.treeModel();
    if (!RestoreTreeModelTestAccess::waitForListings(*model, 60000))
        return QStringLiteral("the drive's tree was not listed");
    const QStringList wanted = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    TreeViewNode *node = model->treeViewController().mRootItem();
    for (int depth = 0; depth < 30 && node && !node->fullPath().endsWith(folder); ++depth) {
        TreeViewNode *next = nullptr;
        const QList<TreeViewNodePtr> &children = node->loadedChildren();
        for (const TreeViewNodePtr &child : children)
            if (!next && !child->isAFile && wanted.contains(child->relativePath))
                next = child.get();
        // Whatever the backup puts in front of the path (the computer's folder).
        for (const TreeViewNodePtr &child : children)
            if (!next && depth == 0 && !child->isAFile)
                next = child.get();
        if (!next) {
            QStringList names;
            for (const TreeViewNodePtr &child : children)
                names << child->relativePath;
            return QStringLiteral("under %1 only: %2").arg(node->fullPath(), names.join(QStringLiteral(", ")));
        }
        node = next;
        if (node->fullPath().endsWith(folder))
            break;
        const QModelIndex index = model->indexForNode(node);
        view.outlineView()->expand(index);
        model->fetchMore(index);
        if (!RestoreTreeModelTestAccess::waitForListings(*model, 60000))
            return QStringLiteral("no listing of ") + node->fullPath();
    }
    if (!node || !node->fullPath().endsWith(folder))
        return QStringLiteral("the tree does not reach ") + folder;
    const QModelIndex box = model->indexForNode(node, model->columnFor(QStringLiteral("checkBox")));
    view.outlineView()->scrollTo(box);
    QApplication::processEvents();
    QTest::mouseClick(view.outlineView()->viewport(), Qt::LeftButton, {}, view.outlineView()->visualRect(box).center());
    if (node->checkState() != TreeViewNode::kOn)
        return QStringLiteral("the click left the folder unticked");
    // Chosen as the destination button would: saved, since every restore reads the saved one.
    if (!RestoreDestination(QVAccountFiles::catalogue(QVAccountFiles::UserFolder)).choose(destination))
        return QStringLiteral("the destination was refused: ") + destination;
    view.setRestoreDestination(destination);
    if (!view.restoreButton()->isEnabled())
        return QStringLiteral("the Restore button is off");
    view.restoreButton()->click();
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    MainBundle::setApplication(MainBundle::Application::Windowed);
    ZPUtility::installDedupKeySwap();
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        say(QStringLiteral("failed usage: zp-installed-app ACCOUNT (password on standard input)"));
        return 2;
    }
    // A second launch hands its arguments to the first, as the application's own start does.
    QVSingleInstance instance(QVSingleInstance::Options{});
    if (const std::optional<int> status = instance.startOrHandOver(app.arguments().mid(1))) {
        say(QStringLiteral("handed-over"));
        return *status;
    }
    const QString account = app.arguments().at(1);
    std::string password;
    std::getline(std::cin, password);

    QVMainControllerOptions options;
    options.launchMonitor = [] {};
    options.relaunch = [] {};
    options.useSystemBus = false;
    options.localTab = &LocalBackupTab::makeTab;
    options.restoreTab = &QVMainControllerRestoreHost::makeTab;
    options.backupTab = &QVMainControllerBackupHost::makeTab;
    // The monitor's notices (its Start while this application runs) come on the session bus.
    std::unique_ptr<DistributedNotificationCenter> notices;
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        notices = std::make_unique<DistributedNotificationCenter>();
        options.notifications = notices.get();
    }
    SearchViewController *search = nullptr;
    options.searchView = [&search](QVMainController &main) {
        const QVListPageParts parts = AccountListPages::searchPage(main);
        search = dynamic_cast<SearchViewController *>(parts.page);
        return parts;
    };
    QVMainController controller(options);
    GoOn answer;
    controller.setAlertPresenter(&answer);
    if (!controller.awakeFromNib()) {
        say(QStringLiteral("failed the application refused to start"));
        return 1;
    }
    instance.setHandler([&controller](const QVSingleInstance::Request &request) {
        say(QStringLiteral("launched-again ") + request.arguments.join(QLatin1Char(' ')));
        controller.openRequestedByLaterLaunch(request.arguments);
    });
    UserIdentityProvider::install();
    AppLocalListingSource::install();
    QVSignInBridge bridge(&controller);
    controller.mainWindow()->resize(1000, 700);
    controller.mainWindow()->show();
    controller.connectToDaemon();
    bridge.start();
    QVLoginPanel *panel = bridge.panel();
    panel->userField()->setText(account);
    panel->passwordField()->setText(QString::fromStdString(password));
    panel->signInButton()->click();

    // What the views show, written each time it changes.
    QString local, restore, localSet;
    bool signedIn = false;
    bool minimized = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (minimized && !controller.mainWindow()->isMinimized()) {
            minimized = false;
            say(QStringLiteral("window-raised"));
        }
        if (!signedIn) {
            if (bridge.login().isValidating())
                return;
            if (!bridge.login().isPerformLoginDone()) {
                say(QStringLiteral("failed ") + bridge.login().lastError());
                QApplication::exit(1);
                return;
            }
            if (!controller.connected())
                return;
            signedIn = true;
            say(QStringLiteral("signed-in"));
            // Both views are opened as the user would open them.
            controller.mTabViewController()->selectItem(QVTabViewController::kLocalBackup);
            if (auto *view = dynamic_cast<LocalBackupViewController *>(controller.views().local))
                view->addVolumesToPopupButton();
            controller.mTabViewController()->selectItem(QVTabViewController::kRestore);
        }
        if (auto *view = dynamic_cast<LocalBackupViewController *>(controller.views().local);
            view && view->mVolumes()->currentText() != local) {
            local = view->mVolumes()->currentText();
            say(QStringLiteral("local-destination ") + local);
        }
        if (auto *view = dynamic_cast<LocalBackupViewController *>(controller.views().local)) {
            QStringList paths;
            for (int row = 0; row < view->mLocalBackupSetTableView()->rowCount(); ++row)
                if (const QTableWidgetItem *item = view->mLocalBackupSetTableView()->item(row, 0))
                    paths.append(item->text());
            if (paths.join(QStringLiteral(" | ")) != localSet) {
                localSet = paths.join(QStringLiteral(" | "));
                say(QStringLiteral("local-set ") + localSet);
            }
        }
        if (auto *view = dynamic_cast<RemoteViewController *>(controller.views().restore);
            view && view->restoreDestination() != restore) {
            restore = view->restoreDestination();
            say(QStringLiteral("restore-destination ") + restore);
        }
    });
    watch.start(100);

    // The commands, once signed in.
    bool backingUp = false;
    bool backingUpOnline = false;
    QElapsedTimer onlineAsked;
    bool restoring = false;
    bool searching = false;
    bool searchSeenBusy = false;
    QElapsedTimer searchAsked;
    // Start frames since the command: the summary is of the run this command started, not the one
    // a previous command left shown.
    int runsStarted = 0;
    // The restore's end: its summary, or word that none came (a failed run shows none).
    bool restoreWatched = false;
    const auto watchRestore = [&](RemoteViewController *view) {
        if (restoreWatched)
            return;
        restoreWatched = true;
        QObject::connect(
            view, &RemoteViewController::restoreEnded, view,
            [&, view] {
                if (!restoring)
                    return;
                restoring = false;
                sayEnd(QStringLiteral("local-restore-done"), QStringLiteral("restore"), view->restoreSummaryPanel(),
                       view->restoreSummaryTextView());
                view->restoreSummaryPanel()->hide();
            },
            Qt::QueuedConnection);
    };
    QByteArray input;
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            commands.setEnabled(false);
            return;
        }
        input.append(buffer, got);
        while (input.contains('\n')) {
            const QString line = QString::fromUtf8(input.left(input.indexOf('\n')));
            input.remove(0, input.indexOf('\n') + 1);
            auto *view = dynamic_cast<LocalBackupViewController *>(controller.views().local);
            const QStringList words = line.split(QLatin1Char(' '));
            auto *online = dynamic_cast<BackupViewController *>(controller.views().backup);
            if (signedIn && online && words.size() >= 2 && words.first() == QLatin1String("online-backup")) {
                const QString why = tickInSetWindow(controller, *online, words.mid(1).join(QLatin1Char(' ')));
                if (!why.isEmpty()) {
                    say(QStringLiteral("failed ") + why);
                    continue;
                }
                if (!online->startBackupImmdtly()->isEnabled()) {
                    say(QStringLiteral("failed the Backup Now button is off"));
                    continue;
                }
                online->startBackupImmdtly()->click();
                onlineAsked.start();
                backingUpOnline = true;
                continue;
            }
            if (signedIn && online && line == QLatin1String("online-idle")) {
                // Once the online backup view shows no backup running, one started elsewhere (the
                // tray's Backup Now, a schedule) included.
                auto *poll = new QTimer(&app);
                QObject::connect(poll, &QTimer::timeout, [poll, online] {
                    if (online->mBackupRunning())
                        return;
                    say(QStringLiteral("online-idle"));
                    poll->deleteLater();
                });
                poll->start(100);
                continue;
            }
            if (signedIn && line == QLatin1String("plain-backups")) {
                // The account's files are sent as they are (no deduplication), as in the demo.
                PropertyList::write(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                        ApplicationFile::UserInfoPath),
                                    QVariantMap{{QStringLiteral("dedup"), QStringLiteral("off")}});
                say(QStringLiteral("plain-backups-done"));
                continue;
            }
            if (signedIn && line == QLatin1String("minimize")) {
                controller.mainWindow()->showMinimized();
                QApplication::processEvents();
                minimized = controller.mainWindow()->isMinimized();
                say(minimized ? QStringLiteral("minimized") : QStringLiteral("failed the window did not minimize"));
                continue;
            }
            auto *restoreView = dynamic_cast<RemoteViewController *>(controller.views().restore);
            // The two folders, each of which may hold blanks, are told apart by a tab.
            const QStringList folders = words.mid(2).join(QLatin1Char(' ')).split(QLatin1Char('\t'));
            if (signedIn && restoreView && words.size() >= 3 && folders.size() == 2 &&
                words.first() == QLatin1String("local-restore")) {
                watchRestore(restoreView);
                const QString why = restoreFromDrive(controller, *restoreView, words.at(1), folders.at(0), folders.at(1));
                if (!why.isEmpty()) {
                    say(QStringLiteral("failed ") + why);
                    continue;
                }
                restoring = true;
                continue;
            }
            if (signedIn && search && words.size() >= 2 && words.first() == QLatin1String("search")) {
                // Typed into the sidebar's search field, as a user searches.
                QVTabViewController *tabs = controller.mTabViewController();
                searchSeenBusy = false;
                searchAsked.start();
                tabs->mSearchField->setText(words.mid(1).join(QLatin1Char(' ')));
                QTest::keyClick(tabs->mSearchField, Qt::Key_Return);
                searching = true;
                continue;
            }
            if (words.size() < 3 || words.first() != QLatin1String("local-backup") || !view || !signedIn) {
                say(QStringLiteral("failed not a command now: ") + line);
                continue;
            }
            controller.mTabViewController()->selectItem(QVTabViewController::kLocalBackup);
            view->addVolumesToPopupButton();
            const int index = view->mVolumes()->findText(words.at(1));
            if (index < 0) {
                say(QStringLiteral("failed no drive ") + words.at(1));
                continue;
            }
            view->mVolumes()->setCurrentIndex(index);
            emit view->mVolumes()->activated(index);
            FileDrop::onto(view->mLocalBackupSetTableView()->viewport(), {words.mid(2).join(QLatin1Char(' '))});
            backingUp = true;
            runsStarted = 0;
            view->mBackupNowButton()->click();
        }
    });
    // The local run's end: the completion frame of a run whose start frame came after the command,
    // however quickly the two follow each other.
    if (auto *view = dynamic_cast<LocalBackupViewController *>(controller.views().local)) {
        QObject::connect(view, &LocalBackupViewController::runStarted, [&] {
            if (backingUp)
                ++runsStarted;
        });
        QObject::connect(view, &LocalBackupViewController::runEnded, [&, view] {
            if (!backingUp || runsStarted == 0)
                return;
            backingUp = false;
            sayEnd(QStringLiteral("local-backup-done"), QStringLiteral("local backup"), view->mBackupCancelPanel(),
                   view->mBackupSummaryTextView());
        });
    }
    QTimer onlineSummary;
    QObject::connect(&onlineSummary, &QTimer::timeout, [&] {
        auto *view = dynamic_cast<BackupViewController *>(controller.views().backup);
        if (backingUpOnline && view && onlineAsked.isValid() && onlineAsked.elapsed() > 20000) {
            // What holds the run, for the test's message.
            QStringList windows;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->isVisible())
                    windows << widget->metaObject()->className() + QStringLiteral(":") + widget->windowTitle();
            const QString waiting = QStringLiteral("online-backup-waiting running=%1 windows=%2")
                                        .arg(view->mBackupRunning())
                                        .arg(windows.join(QStringLiteral(", ")));
            say(waiting);
            std::fprintf(stderr, "%s\n", waiting.toUtf8().constData());
            onlineAsked.invalidate();
        }
        if (!backingUpOnline || !view || !view->mBackupCancelPanel()->isVisible() || view->mBackupRunning())
            return;
        backingUpOnline = false;
        say(QStringLiteral("online-backup-done ") +
            view->mBackupSummaryTextView()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(" | ")));
    });
    onlineSummary.start(100);
    QTimer searchResults;
    QObject::connect(&searchResults, &QTimer::timeout, [&] {
        if (!searching || !search)
            return;
        // The search may begin a moment after the request: its end is a busy page come to rest.
        if (search->isBusy()) {
            searchSeenBusy = true;
            return;
        }
        if (!searchSeenBusy && searchAsked.elapsed() < 3000)
            return;
        searching = false;
        QStringList found;
        for (const FileSystemNode &item : search->mSearchResult())
            found << item.fullPath;
        say(QStringLiteral("search-found ") + found.join(QStringLiteral(" | ")));
    });
    searchResults.start(300);
    return app.exec();
}
