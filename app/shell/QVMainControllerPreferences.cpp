// The settings panes after sign-in, the account checks that need the floating panel, and
// two-step verification.
#include "app/shell/QVMainController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/PropertyList.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>

namespace {
constexpr int kConsoleUpdateDelayMs = 10000;
} // namespace

void QVMainController::willNeedToConfigureAccountForUser(const QString &)
{
    if (mSignIn)
        mSignIn->displayFloatingWindow();
}

void QVMainController::configureAccountFailed(const QString &, const QString &)
{
    if (mSignIn)
        mSignIn->displayFloatingWindow();
}

void QVMainController::willAcceptPrivatekeyForUser(const QString &)
{
    if (mSignIn)
        mSignIn->displayFloatingWindow();
}

void QVMainController::showTwoStepVerificationWindow()
{
    const QString userInfo =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserInfoPath);
    if (QFileInfo::exists(userInfo)) {
        const QString user =
            PropertyList::readDictionary(userInfo).value(QStringLiteral("Username")).toString();
        if (ZPUtilityBase::readTrustInfoForUser(user) != 0)
            return;
    }
    if (mSignIn && !mSignIn->isAppDisconnected() && mSignIn->isPerformLoginDone()) {
        mSignIn->setButtonsForVerificationView();
        mSignIn->showTwoFactorAuthView();
    }
}

void QVMainController::reloadPreferences()
{
    const bool vorn = User::sharedUser()->isVornUser();
    if (vorn)
        refreshLocks();
    // The locks are cleared before the sign-in redraw applies them again.
    if (mViews.scheduler) {
        mViews.scheduler->resetUI();
        mViews.scheduler->onLoginSuccessForUser(accountName());
    }
    if (mViews.settings)
        mViews.settings->resetUI();
    if (mViews.exclude)
        mViews.exclude->lockExcludeDetails();
    reloadRemoteDetailsClient();
    if (mViews.settings) {
        mViews.settings->showSettingsContainer();
        mViews.settings->loadPrefrences();
    }
    if (mViews.exclude) {
        mViews.exclude->loadExcludeSet();
        mViews.exclude->saveExcludePreference();
    }
    if (mViews.settings) {
        mViews.settings->mpcNamefromFile();
        if (vorn)
            mViews.settings->lockDetails();
    }
    if (mViews.advance)
        mViews.advance->loadPrefrences();
    if (mViews.network)
        mViews.network->loadPrefrences();
    if (mViews.settings)
        mViews.settings->saveSettings();
    mTabView->enableBackupUnderwayButton();
    QTimer::singleShot(kConsoleUpdateDelayMs, this, &QVMainController::sendval);
}

void QVMainController::reloadRemoteDetailsClient()
{
    installConsoleSettings();
}

void QVMainController::sendval()
{
    for (const char *channel :
         {"OnlineBackupSet", "LocalBackupSet", "Settings", "Scheduler", "archivecleanup"})
        updateDetailsServer(QLatin1String(channel));
}

void QVMainController::stopSchduleTimer()
{
    if (mViews.scheduler)
        mViews.scheduler->stopSchduleTimer();
}
