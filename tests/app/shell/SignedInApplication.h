#pragma once

#include "tests/support/RecordingEnginePeer.h"
#include "tests/app/shell/RecordingViews.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "app/localbackup/LocalBackupTab.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "common/platform/PropertyList.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/scheduler/SchedulerTab.h"
#include "app/settings/SettingsTab.h"
#include "app/shell/QVMainController.h"
#include "app/sync/SyncTab.h"
#include "app/trash/AccountListPages.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/QVAlertPresenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace shelltest {

// Every tab and page of the real application.
inline void allTabs(QVMainControllerOptions &options)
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

inline QString myName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("nobody");
}

// Answers every alert with its first button and keeps what it showed.
struct ScriptedPresenter : QVAlertPresenter {
    QStringList shown;
    int present(const QVAlertRequest &request) override
    {
        shown << request.message;
        return 1;
    }
};

// The windowed application with the tabs `tabs` gives it, signed in as `kAccount` (a storage-
// service account) in a private bundle. With `withEngine`, a recording engine listens and the link
// is up before start() returns; without, every request finds the link down. Web pages and
// detached programs are recorded, never opened. Each step asserts: the caller checks
// HasFatalFailure() after start().
class SignedInApplication {
public:
    static inline const QString kAccount = QStringLiteral("alice");

    // `overrides`: configuration-table values of this application's bundle.
    explicit SignedInApplication(const QVariantMap &overrides = {})
        : bundle(MainBundle::Application::Windowed, overrides)
    {
    }

    void start(bool withEngine, const std::function<void(QVMainControllerOptions &)> &tabs)
    {
        ensureApplication();
        if (withEngine) {
            ASSERT_TRUE(peer.start(bundle.pathForKey(QStringLiteral("TCPPortFile"))));
        }
        qputenv("ZP_CONSOLE_USER", myName().toLocal8Bit());
        User::sharedUser()->setUserName(kAccount);
        User::sharedUser()->setVornUser(true);
        User::sharedUser()->setMIsSubAccount(false);
        QVSupportFileManager::idFileManager()->setQuarvelUserName(kAccount);
        ZPUtilityBase::setTabViewPlanType(0);
        QVMainControllerOptions options;
        options.isRoot = [] { return false; };
        options.exitProcess = [](int) {};
        options.launchMonitor = [] {};
        options.relaunch = [this] { detached << QStringLiteral("(relaunch)"); };
        options.runDetached = [this](const QString &program, const QStringList &arguments) {
            detached << (QStringList{program} + arguments).join(QLatin1Char(' '));
        };
        options.openURL = [this](const QUrl &url) { opened << url.toString(); };
        options.expectedPortFileOwner = ::geteuid();
        options.useSystemBus = false;
        tabs(options);
        controller = std::make_unique<QVMainController>(options);
        controller->setSignInHandler(&views.signIn);
        controller->setAlertPresenter(&presenter);
        ASSERT_TRUE(controller->awakeFromNib());
        const QString details = QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::LoginDetailsFilePath);
        QDir().mkpath(QFileInfo(details).absolutePath());
        ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("Username"), kAccount}}));
        controller->mainWindow()->show();
        controller->loginSuccessfulWithDetails({}, {});
        QCoreApplication::processEvents();
        if (withEngine) {
            ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return controller->connected(); }));
            ASSERT_TRUE(peer.waitForFrames(1));
            peer.clearFrames();
        } else {
            ASSERT_FALSE(controller->connected());
        }
        presenter.shown.clear();
    }

    ~SignedInApplication()
    {
        controller.reset();
        qunsetenv("ZP_CONSOLE_USER");
    }

    // An operation of the signed-in account as the engine reports it: started, listed, running.
    void running(int operationType, int detailedType)
    {
        const RecordingEnginePeer::Operation operation{operationType, detailedType, kAccount, myName()};
        for (int type : {0, 2})
            controller->didReceiveIPCMessageOperationForProgress(
                RecordingEnginePeer::progressMessage(operation, type));
        controller->didReceiveIPCMessageOperationForProgress(RecordingEnginePeer::progressMessage(
            operation, 1,
            {{QStringLiteral("enumCompleted"), true},
             {QStringLiteral("progressData"), QVariantMap{{QStringLiteral("percentage"), 20}}}}));
    }

    TestBundle bundle;
    RecordingEnginePeer peer;
    recording::Views views;
    ScriptedPresenter presenter;
    QStringList opened;
    QStringList detached;
    std::unique_ptr<QVMainController> controller;
};

} // namespace shelltest
