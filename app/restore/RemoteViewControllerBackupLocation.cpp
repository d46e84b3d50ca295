// The backup-location mode: the restore tree alone in a second window, without its check column
// and file operations, the restore button turned into the backup button of the backup view.
#include "app/restore/RemoteViewController.h"

#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreHost.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTreeView>

void RemoteViewController::setPositionOfWindow(QWidget *window, QWidget *reference)
{
    if (!window || !reference)
        return;
    window->move(reference->width() / 2, window->height());
    window->update();
}

void RemoteViewController::displayBackupLocationForRelativeBackup()
{
    if (mRestoreButtonTag == 1) {
        // Already shown: only brought to the front.
        if (mRemoteViewWindow) {
            mRemoteViewWindow->raise();
            mRemoteViewWindow->activateWindow();
        }
        return;
    }
    QWidget *mainWindow = window();
    if (!mRemoteViewWindow) {
        mRemoteViewWindow = new QWidget(nullptr, Qt::Window);
        mRemoteViewWindow->setObjectName(QStringLiteral("mRemoteViewWindow"));
        mRemoteViewWindow->setWindowTitle(ZPLocalizedString(QStringLiteral("ApplicationFullName")));
        auto *layout = new QVBoxLayout(mRemoteViewWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        mRemoteViewWindow->installEventFilter(this);
    }
    mRemoteViewWindow->resize(size().expandedTo(QSize(400, 300)));
    setPositionOfWindow(mRemoteViewWindow, mainWindow);

    // The view leaves its place for the window's content; where it sat is remembered. It moves
    // first: a view shown for the first time sets its controls up for the account, and the mode's
    // changes below must come after that.
    mHomeParent = parentWidget();
    mHomeIndex = -1;
    mHomeWasCurrent = false;
    if (mHomeParent) {
        if (auto *stack = qobject_cast<QStackedLayout *>(mHomeParent->layout())) {
            mHomeIndex = stack->indexOf(this);
            mHomeWasCurrent = stack->currentWidget() == this;
        } else if (auto *box = qobject_cast<QBoxLayout *>(mHomeParent->layout())) {
            mHomeIndex = box->indexOf(this);
        }
    }
    mRemoteViewWindow->layout()->addWidget(this);
    show();
    mRemoteViewWindow->show();

    mOutline->setColumnHidden(mModel->columnFor(QStringLiteral("checkBox")), true);
    mBackupLocationSaved.clear();
    const QList<QWidget *> hiddenAndDisabled{mRefreshButton, mDeleteFileFromServerButton, mSnapshotButton,
                                             mShareButton,   mViewTrashButton,            mHelpButton,
                                             mDestinationButton};
    const QList<QWidget *> hiddenOnly{mRestoreDestinationLabel, mDestinationField, mRestoreLabel, mRemoteViewHedder};
    for (QWidget *widget : hiddenAndDisabled + hiddenOnly)
        mBackupLocationSaved.append({widget, !widget->isHidden()});
    for (QWidget *widget : hiddenAndDisabled) {
        widget->hide();
        widget->setEnabled(false);
    }
    mRestoreDestinationLabel->hide();
    mDestinationField->hide();
    mRestoreButton->setProperty("imageName", QStringLiteral("QV_backup_btn.png"));
    mRestoreButton->setText(ZPLocalizedString(QStringLiteral("Backup Now")));
    mRestoreButtonTag = 1;
    mRestoreButton->setProperty("tag", mRestoreButtonTag);
    mRestoreLabel->hide();
    mRemoteViewHedder->hide();
    mRemoteViewWindow->raise();
    mRemoteViewWindow->activateWindow();
}

void RemoteViewController::hideBackupLocationForRelativeBackup()
{
    if (mRestoreButtonTag != 1)
        return;
    mHost.startBackupProcess();
    leaveBackupLocationMode();
}

void RemoteViewController::leaveBackupLocationMode()
{
    mOutline->setColumnHidden(mModel->columnFor(QStringLiteral("checkBox")), false);
    mLeavingBackupLocation = true;
    if (mRemoteViewWindow && mRemoteViewWindow->isVisible())
        mRemoteViewWindow->close();
    mLeavingBackupLocation = false;

    // Back to the place the view came from.
    if (mHomeParent) {
        if (auto *stack = qobject_cast<QStackedLayout *>(mHomeParent->layout())) {
            stack->insertWidget(mHomeIndex < 0 ? stack->count() : mHomeIndex, this);
            if (mHomeWasCurrent)
                stack->setCurrentWidget(this);
        } else if (auto *box = qobject_cast<QBoxLayout *>(mHomeParent->layout())) {
            box->insertWidget(mHomeIndex, this);
        } else {
            setParent(mHomeParent);
            if (mHomeParent->layout())
                mHomeParent->layout()->addWidget(this);
        }
    } else {
        setParent(nullptr);
    }
    if (!mHomeParent || mHomeWasCurrent || !qobject_cast<QStackedLayout *>(mHomeParent->layout()))
        show();
    mHomeParent = nullptr;

    // Shown again as before the mode and enabled; a refresh waits for a listing still running.
    for (const SavedControl &saved : std::as_const(mBackupLocationSaved)) {
        if (!saved.widget)
            continue;
        saved.widget->setVisible(saved.visible);
        saved.widget->setEnabled(saved.widget != mRefreshButton || mModel->runningListings() == 0);
    }
    mBackupLocationSaved.clear();
    mRestoreButton->setProperty("imageName", QStringLiteral("QV_Restore_btn.png"));
    mRestoreButton->setText(ZPLocalizedString(QStringLiteral("Restore Now")));
    mRestoreButtonTag = 0;
    mRestoreButton->setProperty("tag", mRestoreButtonTag);
}
