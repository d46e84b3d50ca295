#include "app/trash/AccountListPages.h"

#include "common/platform/DistributedNotificationCenter.h"
#include "app/restore/RemoteViewController.h"
#include "app/search/DeleteQuestion.h"
#include "app/search/RemoteViewRestoreTarget.h"
#include "app/search/SearchViewController.h"
#include "app/trash/TrashDeduplicationViewController.h"
#include "app/trash/TrashViewController.h"
#include "app/views/QVAlertPresenter.h"

#include <QComboBox>
#include <QEvent>
#include <QPointer>

namespace {

// The restore view as a restore target, living as long as the page that uses it.
class PageRestoreTarget : public QObject, public RemoteViewRestoreTarget {
public:
    PageRestoreTarget(RemoteViewController &view, QObject *page) : QObject(page), RemoteViewRestoreTarget(view) {}
};

// Runs `shown` each time the page is shown (the sidebar's choice of it).
class ShowWatcher : public QObject {
public:
    ShowWatcher(QWidget *page, std::function<void()> shown) : QObject(page), mShown(std::move(shown))
    {
        page->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            mShown();
        return false;
    }

private:
    std::function<void()> mShown;
};

RemoteViewController *restoreView(QVMainController &controller)
{
    return dynamic_cast<RemoteViewController *>(controller.views().restore);
}

TitledAlert::Show alertOf(QVMainController &controller)
{
    return [&controller](const QString &text, const QString &title) {
        QVAlertRequest request;
        request.message = text;
        request.title = title;
        request.defaultButton = QStringLiteral("OK");
        controller.alertPresenter().present(request);
    };
}

std::function<bool(const QString &)> questionOf(QVMainController &controller)
{
    return [&controller](const QString &text) {
        return controller.alertPresenter().present(deleteQuestionRequest(text)) == 1;
    };
}

// The log notification goes on the session bus with its object in the user info.
TrashLogPosting::Notifier notifierOf(QObject *page)
{
    auto *center = new DistributedNotificationCenter(page);
    return [center](const QString &name, const QString &object, const QVariantMap &info) {
        QVariantMap posted = info;
        posted.insert(QStringLiteral("object"), object);
        center->post(name, posted);
    };
}

// The restore view lends its progress panel to the page that started a restore.
ProgressPanelLender lenderOf(RemoteViewController *restore)
{
    QPointer<RemoteViewController> view(restore);
    ProgressPanelLender lender;
    lender.lend = [view]() -> ProgressViewController * { return view ? view->progressViewController() : nullptr; };
    lender.giveBack = [view] {
        if (view)
            view->reclaimProgressPanel();
    };
    return lender;
}

// The end of a run goes to the shell's session upload and day record.
SessionHandOff sessionHandOffOf(QVMainController &controller)
{
    SessionHandOff handOff;
    handOff.uploader = [&controller](const QVariantMap &summary) {
        controller.sessionLogsUploadWithOperationsDetails(summary);
    };
    handOff.recorder = [&controller](const QString &operation, qint64 total, qint64 synced, const QString &file,
                                     const QString &duration, bool dashes) {
        controller.sendSessionLogInformationWithOperation(operation, total, synced, file, duration, dashes);
    };
    handOff.reporter = [&controller](const QVariantMap &report) {
        controller.sendLogReportDetailsToDaemonWithDetails(report);
    };
    return handOff;

}

// What a failed listing, delete or put back of these pages sets off in the shell: the sign-outs,
// the device check of the restore view and the key alert.
SearchFailureActions failureActionsOf(QVMainController &controller)
{
    SearchFailureActions actions;
    actions.accountCancelled = [&controller] { controller.performLogOutOnAccountCancel(); };
    actions.deviceUnknown = [&controller] {
        if (controller.views().restore)
            controller.views().restore->checkForDevicesAndSHowAdoptWindowIsLoginTime(false);
    };
    actions.computerDeleted = [&controller] { controller.performLogoutOnComputerDelete(); };
    actions.computerAdopted = [&controller] { controller.logoutOnMachineAdopt(); };
    actions.encryptionMismatch = [&controller] { controller.ShowAlertForEncryptionVerification(); };
    return actions;
}

// The pages go back to the restore view (their back button, a put back refused for the key) with
// the sidebar's search field emptied; from the search page the restore tree is listed again.
std::function<void()> backToRestoreOf(QVMainController &controller, bool relist = false)
{
    return [&controller, relist] {
        RemoteViewController *restore = restoreView(controller);
        if (restore)
            restore->hideRefreshGuide();
        if (QVTabViewController *tabs = controller.mTabViewController()) {
            tabs->displayRemoteView();
            tabs->clearSearchField();
        }
        if (restore && relist)
            restore->refresh({});
    };
}

} // namespace

QVListPageParts AccountListPages::searchPage(QVMainController &controller)
{
    auto *view = new SearchViewController;
    view->setAlert(alertOf(controller));
    view->setConfirmation(questionOf(controller));
    view->setSessionHandOff(sessionHandOffOf(controller));
    view->setFailureActions(failureActionsOf(controller));
    view->setBackAction(backToRestoreOf(controller, true));
    view->setUserDetailsSource([&controller] { return controller.loggedInUserDetails(); });
    view->setBackgroundRequest(
        [&controller](const QString &opCode) { controller.notifyDaemonWithOpCode(opCode, std::nullopt); });
    if (RemoteViewController *restore = restoreView(controller)) {
        view->setRestoreTarget(new PageRestoreTarget(*restore, view));
        view->setProgressPanelLender(lenderOf(restore));
        QObject::connect(restore, &RemoteViewController::restoreEnded, view, [view] { view->restoreDidFinish(); });
    }
    view->setSearchFieldHandler([&controller](const QString &text) { controller.searchFromSidebar(text); });
    view->setWebPageOpener([&controller](const QUrl &page) { controller.openURL(page); });
    const auto search = [view](const QString &key, const QString &root, bool localDisk) {
        view->searchField()->setText(key);
        view->setIsLocalSearch(localDisk);
        view->setContextualMenuLocalSearchFlag(localDisk && root == QLatin1String("/"));
        view->searchforPath(key, root);
    };
    return {view, [view] { view->initializers(); }, search, [view] { view->initializersAfterDisconnect(); },
            [view](const QString &destination) { view->showLocalLocation(destination); },
            [view] { view->cancelSearchForEjectedDestination(); }};
}

QVListPageParts AccountListPages::trashPage(QVMainController &controller)
{
    auto *view = new TrashViewController;
    view->setAlert(alertOf(controller));
    view->setConfirmation(questionOf(controller));
    view->setLogNotifier(notifierOf(view));
    view->setLogReporter([&controller](const QVariantMap &report) {
        controller.sendLogReportDetailsToDaemonWithDetails(report);
    });
    view->setSessionHandOff(sessionHandOffOf(controller));
    view->setFailureActions(failureActionsOf(controller));
    view->setBackAction(backToRestoreOf(controller));
    if (RemoteViewController *restore = restoreView(controller)) {
        QPointer<RemoteViewController> target(restore);
        view->setRestoreRunningCheck([target] { return target && target->isRestoreRunning(); });
        view->setRestoreStarter([target](int type) {
            if (!target)
                return false;
            target->setIsSearchRestore(false);
            target->setIsTrashSearchRestore(true);
            target->setMIsLocalDiskRestore(false);
            target->startRestoreOperationWithType(type);
            return true;
        });
        view->setProgressPanelLender(lenderOf(restore));
        view->setVersionRestoreStarter([target](VersionViewController &panel) {
            if (!target)
                return;
            target->setIsSearchRestore(false);
            target->setIsTrashSearchRestore(true);
            target->setMIsLocalDiskRestore(false);
            target->restoreVersionFromPanel(panel);
        });
        view->setRestoreStopper([target] {
            if (target && target->isRestoreRunning())
                target->stopProcess();
        });
        QObject::connect(restore, &RemoteViewController::restoreEnded, view, [view] { view->restoreDidEnd(); });
    }
    // Shown after a sign-in: the whole trash is listed; from the restore tree's "View Trash", the
    // trash below the chosen folder.
    // The "Restore to:" folder is the one the restore and search views restore to, as last chosen
    // in any of them; one picked here becomes theirs too.
    QPointer<RemoteViewController> destinationSource(restoreView(controller));
    view->setDestinationChosen([destinationSource](const QString &folder) {
        if (destinationSource)
            destinationSource->setRestoreDestination(folder);
    });
    new ShowWatcher(view, [view, &controller, destinationSource] {
        if (destinationSource && !destinationSource->restoreDestination().isEmpty())
            view->setRestoreDestination(destinationSource->restoreDestination());
        const QString root = controller.takeTrashRoot();
        if (view->searchController())
            view->searchforPath(QStringLiteral("*"), root.isEmpty() ? QStringLiteral("/") : root);
    });
    return {view, [view] { view->initializers(); }, {}, [view] { view->initializersAfterDisconnect(); }, {}};
}

QVListPageParts AccountListPages::dedupTrashPage(QVMainController &controller)
{
    auto *view = new TrashDeduplicationViewController;
    view->setAlert(alertOf(controller));
    view->setQuestion(questionOf(controller));
    view->setLogNotifier(notifierOf(view));
    view->setLogReporter([&controller](const QVariantMap &report) {
        controller.sendLogReportDetailsToDaemonWithDetails(report);
    });
    view->setSessionHandOff(sessionHandOffOf(controller));
    view->setFailureActions(failureActionsOf(controller));
    view->setBackAction(backToRestoreOf(controller));
    if (RemoteViewController *restore = restoreView(controller)) {
        view->setRestoreTarget(new PageRestoreTarget(*restore, view));
        view->setProgressPanelLender(lenderOf(restore));
        QObject::connect(restore, &RemoteViewController::restoreEnded, view, [view] { view->restoreDidEnd(); });
    }
    // Shown: the trash of the computer the restore view shows.
    QPointer<RemoteViewController> source(restoreView(controller));
    new ShowWatcher(view, [view, source] {
        if (source && !source->restoreDeviceId().isEmpty()) {
            view->setMRestoreDeviceId(source->restoreDeviceId());
            view->setMRestoreNickName(source->nickNamePopup()->currentText());
        }
        view->displayTrashDedupView();
        // A delete from the restore tree shows in the trash after a refresh: say so once.
        if (source && source->shouldDisplayDedupTrashRfreshGuide()) {
            source->setShouldDisplayDedupTrashRfreshGuide(false);
            view->displayRefreshGuide(true);
        }
    });
    return {view,
            [view] {
                view->initializers();
                view->resetView();
            },
            {},
            [view] { view->initializersAfterDisconnect(); },
            {}};
}
