// Closing the main window: the controller's side of QVCloseWindow.

#include "app/shell/QVMainController.h"

#include "common/account/User.h"
#include "app/foundation/AppListingUpdaters.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/platform/ConsoleUser.h"

#include <QCoreApplication>

namespace {

class ControllerCloseHost : public QVCloseWindowHost {
public:
    explicit ControllerCloseHost(QVMainController &controller) : mController(controller) {}

    QVAlertPresenter &alertPresenter() override { return mController.alertPresenter(); }
    QString accountName() const override { return mController.accountName(); }
    QString consoleUser() const override { return ConsoleUser::sessionUserName(); }
    // The settings and scheduler tabs keep their changes until their Save buttons.
    bool hasUnsavedSettings() const override
    {
        const QVViewSet &views = mController.views();
        return (views.settings && views.settings->isDirtyWindow()) ||
               (views.scheduler && views.scheduler->isDirtyWindow());
    }
    // Each tab saves what it has unsaved; a clean tab is left alone.
    void saveSettings() override
    {
        const QVViewSet &views = mController.views();
        if (views.settings && views.settings->isDirtyWindow()) {
            views.settings->savePreferences();
            views.settings->updateMPCName();
        }
        if (views.scheduler && views.scheduler->isDirtyWindow())
            views.scheduler->saveChanges();
    }
    void markSettingsClean() override
    {
        if (mController.views().settings)
            mController.views().settings->setIsDirtyWindow(false);
        if (mController.views().scheduler)
            mController.views().scheduler->setIsDirtyWindow(false);
    }
    void stopBackup() override
    {
        if (mController.views().backup)
            mController.views().backup->stopProcess();
    }
    void stopRestore() override
    {
        if (mController.views().restore)
            mController.views().restore->stopProcess();
    }
    void stopLocalBackup() override
    {
        if (mController.views().local)
            mController.views().local->stopLocalBackup();
    }
    bool isReIndexInProgress() const override { return mController.isReIndexInProgress(); }
    bool isTwoStepVerificationVisible() const override
    {
        return mController.views().restore && mController.views().restore->isTwoStepVerificationVisible();
    }
    // Deletions made on the local-restore device reach its listing before the application ends.
    void flushLocalListing() override { AppLocalListingUpdater::sharedDBManager()->deleteQueuedFiles(); }
    void stopLocalListing() override
    {
        const auto updater = AppLocalListingUpdater::sharedDBManager();
        updater->stopDBOperationImmediately();
        updater->waitForDeletions();
    }
    bool isStorageServiceAccount() const override { return User::sharedUser()->isVornUser(); }
    void cancelDelete() override { mController.cancelAccountDelete(); }
    void stopReIndexing() override
    {
        if (mController.views().restore)
            mController.views().restore->stopReIndexing();
    }
    QString lastSignedInAccount() const override
    {
        const QVSignInHandler *signIn = mController.mLoginViewController();
        const QString last = signIn ? signIn->lastSignedInAccount() : QString();
        return last.isEmpty() ? mController.accountName() : last;
    }
    void terminate() override { QCoreApplication::quit(); }
    void writeNotificationDetails() override
    {
        if (mController.views().scheduler)
            mController.views().scheduler->writeNotificationDetails();
    }

private:
    QVMainController &mController;
};

} // namespace

QVCloseWindow *QVMainController::closeWindow()
{
    if (!mCloseWindow) {
        mCloseHost = std::make_unique<ControllerCloseHost>(*this);
        mCloseWindow = new QVCloseWindow(*mCloseHost, this);
    }
    return mCloseWindow;
}

void QVMainController::cancelAccountDelete()
{
    if (mCancelAccountDelete)
        mCancelAccountDelete();
}

bool QVMainController::windowShouldClose()
{
    return closeWindow()->windowShouldClose();
}
