// The full-disk-access window of the online backup tab. Linux has no such permission, so the host
// allows the window only when its system gate is on; the engine is then asked again every 5 s.
#include "onlinebackup/BackupViewController.h"

#include "account/QVSupportFileManager.h"
#include "onlinebackup/OnlineBackupHost.h"
#include "platform/ZPLocalizedString.h"
#include "views/QVAlertPresenter.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {
constexpr int kFullDiskTimerSeconds = 5;
const char *const kSecuritySettings = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
} // namespace

void BackupViewController::presentFullDiskAccessWindow()
{
    if (!mHost.isFullDiskAccessWindowAllowed() || (mFullDiskAccessWindow && mFullDiskAccessWindow->isVisible()))
        return;
    trace(QStringLiteral("Presented FullDiskAccessWindow"));
    mHost.startFullDiskTimer(kFullDiskTimerSeconds);
    if (!mFullDiskAccessWindow) {
        mFullDiskAccessWindow = new QDialog(this, Qt::Window);
        mFullDiskAccessWindow->setObjectName(QStringLiteral("fullDiskAccessWindow"));
        mFullDiskAccessWindow->setStyleSheet(QStringLiteral("QDialog { background: white; }"));
        auto *layout = new QVBoxLayout(mFullDiskAccessWindow);
        auto *description = new QLabel(QStringLiteral("%1 needs full disk access to backup your files and folders.")
                                           .arg(ZPLocalizedString(QStringLiteral("ApplicationName"))));
        description->setObjectName(QStringLiteral("descriptionTextField"));
        description->setWordWrap(true);
        layout->addWidget(description);
        const QString link = QStringLiteral("color: rgb(0, 113, 188);");
        auto *open = new QPushButton(QStringLiteral("Open Security && Privacy"));
        open->setObjectName(QStringLiteral("openSecurityAndPrivacyBtn"));
        open->setStyleSheet(link + QStringLiteral(" border: 2px solid rgb(0, 113, 188); border-radius: 5px;"));
        auto *learn = new QPushButton(QStringLiteral("Learn more"));
        learn->setObjectName(QStringLiteral("learnMoreFullDiskAccessBtn"));
        learn->setFlat(true);
        learn->setStyleSheet(link + QStringLiteral(" text-decoration: underline;"));
        auto *skip = new QPushButton(QStringLiteral("Skip"));
        skip->setObjectName(QStringLiteral("skipFullDisakAccessBtn"));
        skip->setFlat(true);
        skip->setStyleSheet(link);
        for (QPushButton *button : {open, learn, skip})
            layout->addWidget(button);
        connect(open, &QPushButton::clicked, this, [this] { mHost.openURL(QString::fromLatin1(kSecuritySettings)); });
        connect(learn, &QPushButton::clicked, this, [this] {
            mHost.openURL(ZPLocalizedString(QStringLiteral("WebSiteURL")) +
                          QStringLiteral("/online-backup-mac-faq#pre-authorize"));
        });
        connect(skip, &QPushButton::clicked, this, &BackupViewController::skipFullDiskAccessBtnAction);
        // The close box counts as a refusal for now: set up again later, not brought forward.
        connect(mFullDiskAccessWindow, &QDialog::rejected, this, [this] {
            mForcefullyClosedFDAWindow = true;
            mHost.stopFullDiskTimer();
        });
    }
    if (QWidget *main = mHost.mainWindow())
        mFullDiskAccessWindow->move(main->frameGeometry().center() -
                                    QPoint(mFullDiskAccessWindow->width() / 2, mFullDiskAccessWindow->height() / 2));
    if (!mForcefullyClosedFDAWindow) {
        mFullDiskAccessWindow->show();
        mFullDiskAccessWindow->raise();
    }
    mHost.postSessionSignal(ZPLocalizedString(QStringLiteral("FDAOpenFromQuarvel")), {});
}

void BackupViewController::showFullDiskAccessOnRequest()
{
    if (!mFullDiskAccessWindow || !mFullDiskAccessWindow->isVisible())
        mForcefullyClosedFDAWindow = false;
    presentFullDiskAccessWindow();
}

void BackupViewController::closeFullDiskAccessWindow()
{
    mHost.stopFullDiskTimer();
    if (mFullDiskAccessWindow)
        mFullDiskAccessWindow->hide();
}

void BackupViewController::skipFullDiskAccessBtnAction()
{
    mForcefullyClosedFDAWindow = true;
    closeFullDiskAccessWindow();
    QVAlertRequest request;
    request.message = QStringLiteral("Warning! Backup operations will not work without these permissions. Learn more");
    request.defaultButton = QStringLiteral("Grant Full Disk Access");
    request.alternateButton = QStringLiteral("OK");
    if (mHost.alertPresenter().present(request) == 1) {
        mForcefullyClosedFDAWindow = false;
        mHost.shouldCheckFullDiskAccess();
        return;
    }
    // The refusal is kept as an empty marker; backups are not held back by it.
    QSaveFile marker(QVSupportFileManager::idFileManager()->pathForApplicationFile(125));
    if (!marker.open(QIODevice::WriteOnly) || !marker.commit())
        trace(QStringLiteral("Unable to write the full disk access marker: %1").arg(marker.errorString()));
}
