// The full-disk-access window of the online backup tab. Linux has no such permission, so the host
// allows the window only when its system gate is on; the engine is then asked again every 5 s.
#include "onlinebackup/BackupViewController.h"

#include "account/QVSupportFileManager.h"
#include "onlinebackup/OnlineBackupHost.h"
#include "platform/ZPLocalizedString.h"
#include "views/QVAlertPresenter.h"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr int kFullDiskTimerSeconds = 5;
const QColor kBrandBlue(0, 113, 188);
} // namespace

void BackupViewController::presentFullDiskAccessWindow()
{
    if (!mHost.isFullDiskAccessWindowAllowed() || (mFullDiskAccessWindow && mFullDiskAccessWindow->isVisible()))
        return;
    trace(QStringLiteral("Presented FullDiskAccessWindow"));
    mHost.startFullDiskTimer(kFullDiskTimerSeconds);
    if (!mFullDiskAccessWindow)
        buildFullDiskAccessWindow();
    if (QWidget *main = mHost.mainWindow())
        mFullDiskAccessWindow->move(main->frameGeometry().center() -
                                    QPoint(mFullDiskAccessWindow->width() / 2, mFullDiskAccessWindow->height() / 2));
    if (!mForcefullyClosedFDAWindow) {
        mFullDiskAccessWindow->show();
        mFullDiskAccessWindow->raise();
    }
    setFullDiskAccessWindowLayout();
    mHost.postSessionSignal(ZPLocalizedString(QStringLiteral("FDAOpenFromQuarvel")), {});
}

void BackupViewController::buildFullDiskAccessWindow()
{
    mFullDiskAccessWindow = new QDialog(this, Qt::Window);
    mFullDiskAccessWindow->setObjectName(QStringLiteral("fullDiskAccessWindow"));
    mFullDiskAccessWindow->setWindowTitle(applicationName());
    auto *layout = new QVBoxLayout(mFullDiskAccessWindow);
    auto *header = new QLabel(mFullDiskAccessWindow);
    header->setObjectName(QStringLiteral("headerAppLogoImageView"));
    auto *description = new QLabel(mFullDiskAccessWindow);
    description->setObjectName(QStringLiteral("descriptionTextField"));
    description->setWordWrap(true);
    auto *drag = new QPushButton(mFullDiskAccessWindow);
    drag->setObjectName(QStringLiteral("dragBtn"));
    drag->setFlat(true);
    drag->setIconSize(QSize(64, 64));
    auto *open = new QPushButton(QStringLiteral("Open Security && Privacy"), mFullDiskAccessWindow);
    open->setObjectName(QStringLiteral("openSecurityAndPrivacyBtn"));
    auto *learn = new QPushButton(QStringLiteral("Learn more"), mFullDiskAccessWindow);
    learn->setObjectName(QStringLiteral("learnMoreFullDiskAccessBtn"));
    learn->setFlat(true);
    auto *skip = new QPushButton(QStringLiteral("Skip"), mFullDiskAccessWindow);
    skip->setObjectName(QStringLiteral("skipFullDisakAccessBtn"));
    skip->setFlat(true);
    layout->addWidget(header, 0, Qt::AlignHCenter);
    layout->addWidget(description);
    layout->addWidget(drag, 0, Qt::AlignHCenter);
    for (QPushButton *button : {open, learn, skip})
        layout->addWidget(button);
    connect(open, &QPushButton::clicked, this, &BackupViewController::openSecurityPrivacy);
    connect(learn, &QPushButton::clicked, this, &BackupViewController::openFAQOfFullDiskAccess);
    connect(skip, &QPushButton::clicked, this, &BackupViewController::skipFullDiskAccessBtnAction);
    // The icon is dragged to where access is granted; letting it go has the access checked again.
    connect(drag, &QPushButton::released, this, [this] { mHost.shouldCheckFullDiskAccess(); });
    // The close box counts as a refusal for now: set up again later, not brought forward.
    connect(mFullDiskAccessWindow, &QDialog::rejected, this, [this] {
        mForcefullyClosedFDAWindow = true;
        mHost.stopFullDiskTimer();
    });
}

void BackupViewController::setFullDiskAccessWindowLayout()
{
    if (!mFullDiskAccessWindow)
        return;
    mFullDiskAccessWindow->findChild<QLabel *>(QStringLiteral("descriptionTextField"))
        ->setText(QStringLiteral("%1 needs full disk access to backup your files and folders.").arg(applicationName()));
    const QIcon icon = QApplication::windowIcon().isNull()
                           ? mFullDiskAccessWindow->style()->standardIcon(QStyle::SP_DriveHDIcon)
                           : QApplication::windowIcon();
    mFullDiskAccessWindow->findChild<QPushButton *>(QStringLiteral("dragBtn"))->setIcon(icon);
    mFullDiskAccessWindow->findChild<QLabel *>(QStringLiteral("headerAppLogoImageView"))->setPixmap(icon.pixmap(48, 48));
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    QPalette palette = mFullDiskAccessWindow->palette();
    palette.setColor(QPalette::Window, dark ? QColor(27, 27, 27) : QColor(Qt::white));
    mFullDiskAccessWindow->setPalette(palette);
    mFullDiskAccessWindow->setAutoFillBackground(true);
    for (const char *name : {"openSecurityAndPrivacyBtn", "learnMoreFullDiskAccessBtn", "skipFullDisakAccessBtn"})
        buttonTitleColor(mFullDiskAccessWindow->findChild<QPushButton *>(QString::fromLatin1(name)));
}

void BackupViewController::buttonTitleColor(QPushButton *button)
{
    if (!button)
        return;
    QString style = QStringLiteral("color: %1;").arg(kBrandBlue.name());
    if (button->objectName() == QLatin1String("openSecurityAndPrivacyBtn"))
        style += QStringLiteral(" border: 2px solid %1; border-radius: 5px; padding: 4px 10px;").arg(kBrandBlue.name());
    else if (button->objectName() == QLatin1String("learnMoreFullDiskAccessBtn"))
        style += QStringLiteral(" text-decoration: underline; border: none;");
    button->setStyleSheet(style);
}

void BackupViewController::openSecurityPrivacy()
{
    // No privacy pane on this system: the page that explains the access instead.
    openFAQOfFullDiskAccess();
}

void BackupViewController::openFAQOfFullDiskAccess()
{
    QUrl page(ZPLocalizedString(QStringLiteral("WebSiteURL")));
    if (page.host().isEmpty()) {
        trace(QStringLiteral("No web site address for the full disk access help"));
        return;
    }
    page.setPath(QStringLiteral("/online-backup-mac-faq"));
    page.setFragment(QStringLiteral("pre-authorize"));
    mHost.openURL(page.toString());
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
    request.link = QStringLiteral("Learn more");
    request.linkActivated = [this] { openFAQOfFullDiskAccess(); };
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
