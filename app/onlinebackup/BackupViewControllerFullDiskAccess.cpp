// The full-disk-access window of the online backup tab. Linux has no such permission, so the host
// allows the window only when its system gate is on; the engine is then asked again every 5 s.
#include "app/onlinebackup/BackupViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/ui/FullDiskAccessWindow.h"
#include "app/views/QVAlertPresenter.h"

#include <QDialog>
#include <QUrl>

namespace {
constexpr int kFullDiskTimerSeconds = 5;
} // namespace

FullDiskAccessWindow &BackupViewController::fullDiskAccess()
{
    if (mFullDiskAccess)
        return *mFullDiskAccess;
    FullDiskAccessWindow::Host host;
    host.applicationName = applicationName();
    host.openUrl = [this](const QUrl &page) { mHost.openURL(page.toString()); };
    host.ask = [this](const FullDiskAccessWindow::SkipQuestion &question) {
        QVAlertRequest request;
        request.message = question.message;
        request.defaultButton = question.grantButton;
        request.alternateButton = question.okButton;
        // "OK" takes the warning as it stands: the user has just skipped the access.
        request.harmless = QVAlertButton::Alternate;
        request.link = question.link;
        request.linkActivated = question.linkActivated;
        return mHost.alertPresenter().present(request);
    };
    host.permissionDeniedPath = [] {
        return QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::PermissionDeniedFilePath);
    };
    host.dragEnded = [this] { mHost.shouldCheckFullDiskAccess(); };
    host.skipped = [this] {
        mForcefullyClosedFDAWindow = true;
        mHost.stopFullDiskTimer();
    };
    host.granted = [this] {
        mForcefullyClosedFDAWindow = false;
        mHost.shouldCheckFullDiskAccess();
    };
    // The close box counts as a refusal for now: set up again later, not brought forward.
    host.closedByUser = [this] {
        mForcefullyClosedFDAWindow = true;
        mHost.stopFullDiskTimer();
    };
    mFullDiskAccess = new FullDiskAccessWindow(std::move(host), this);
    return *mFullDiskAccess;
}

void BackupViewController::presentFullDiskAccessWindow()
{
    if (!mHost.isFullDiskAccessWindowAllowed() || (mFullDiskAccess && mFullDiskAccess->isVisible()))
        return;
    trace(QStringLiteral("Presented FullDiskAccessWindow"));
    mHost.startFullDiskTimer(kFullDiskTimerSeconds);
    fullDiskAccess().present(mHost.mainWindow(), !mForcefullyClosedFDAWindow);
    mHost.postSessionSignal(ZPLocalizedString(QStringLiteral("FDAOpenFromQuarvel")), {});
}

void BackupViewController::showFullDiskAccessOnRequest()
{
    if (!mFullDiskAccess || !mFullDiskAccess->isVisible())
        mForcefullyClosedFDAWindow = false;
    presentFullDiskAccessWindow();
}

void BackupViewController::closeFullDiskAccessWindow()
{
    mHost.stopFullDiskTimer();
    if (mFullDiskAccess)
        mFullDiskAccess->close();
}
