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
// "local-backup-done <the summary, its lines joined by " | ">" when the summary shows.
// It runs until it is ended; "failed <reason>" and exit status 1 when the sign-in fails.
// Arguments: the account.
#include "FileDrop.h"
#include "account/UserIdentityProvider.h"
#include "account/ZPUtility.h"
#include "foundation/AppLocalListingSource.h"
#include "localbackup/LocalBackupTab.h"
#include "localbackup/LocalBackupViewController.h"
#include "platform/MainBundle.h"
#include "restore/QVMainControllerRestoreHost.h"
#include "restore/RemoteViewController.h"
#include "shell/QVMainController.h"
#include "shell/QVSignInBridge.h"
#include "signin/QVLoginPanel.h"
#include "views/QVAlertPresenter.h"
#include "views/QVTabViewController.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// A question the application asks is answered as a user who goes on would, and shown to the test.
struct GoOn : QVAlertPresenter {
    int present(const QVAlertRequest &request) override
    {
        std::fprintf(stderr, "alert: %s\n", request.message.toUtf8().constData());
        return 1;
    }
};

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
    const QString account = app.arguments().at(1);
    std::string password;
    std::getline(std::cin, password);

    QVMainControllerOptions options;
    options.launchMonitor = [] {};
    options.relaunch = [] {};
    options.useSystemBus = false;
    options.localTab = &LocalBackupTab::makeTab;
    options.restoreTab = &QVMainControllerRestoreHost::makeTab;
    QVMainController controller(options);
    GoOn answer;
    controller.setAlertPresenter(&answer);
    if (!controller.awakeFromNib()) {
        say(QStringLiteral("failed the application refused to start"));
        return 1;
    }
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
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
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
    // The summary of the run this command started, not the one a previous command left shown.
    bool sawRunning = false;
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
            view->mBackupNowButton()->click();
            backingUp = true;
            sawRunning = false;
        }
    });
    QTimer summary;
    QObject::connect(&summary, &QTimer::timeout, [&] {
        auto *view = dynamic_cast<LocalBackupViewController *>(controller.views().local);
        if (backingUp && view && view->mBackupRunning())
            sawRunning = true;
        if (!backingUp || !sawRunning || !view || !view->mBackupCancelPanel()->isVisible() || view->mBackupRunning())
            return;
        backingUp = false;
        say(QStringLiteral("local-backup-done ") +
            view->mBackupSummaryTextView()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(" | ")));
    });
    summary.start(100);
    return app.exec();
}
