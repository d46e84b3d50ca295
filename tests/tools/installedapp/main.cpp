// zp-installed-app: the windowed application as the installed-layout tests run it for an ordinary
// user. It reads the account's password from its standard input, signs in through the sign-in
// panel as a person would (the stand-in service and the running engine answer), and then reports
// on its standard output, one line each time it changes, what its views show:
//   signed-in
//   local-destination <the drive the local backup view shows>
//   restore-destination <the restore view's destination folder>
// It runs until it is ended; "failed <reason>" and exit status 1 when the sign-in fails.
// Arguments: the account.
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
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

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
    QString local, restore;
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
        if (auto *view = dynamic_cast<RemoteViewController *>(controller.views().restore);
            view && view->restoreDestination() != restore) {
            restore = view->restoreDestination();
            say(QStringLiteral("restore-destination ") + restore);
        }
    });
    watch.start(100);
    return app.exec();
}
