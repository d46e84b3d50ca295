// The restore view's first-use guide and refresh guide, and the snapshots switch of sister-service
// accounts on its trash button.
#include "app/restore/RemoteViewController.h"

#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreHost.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/QVCustomPainting.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

namespace {

constexpr int kGuideShownMs = 10000;
constexpr double kRefreshGuideOpacity = 0.92;

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

const QString kSnapshotsTip = QStringLiteral("Historical view of your backed up files and folders");

} // namespace

void RemoteViewController::buildGuides()
{
    const auto note = [this](const char *name, const char *text) {
        auto *label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setPixmap(QVCustomPainting::helpCallout(localized(text), label->font()));
        label->setAccessibleName(localized(text));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->adjustSize();
        label->hide();
        return label;
    };
    mImgView1 = note("mImgView1", "Select the files and folders you want to restore");
    mImgView2 = note("mImgView2", "Choose where to restore, then click Restore");
    mImgView3 = note("mImgView3", "Share a link to the selected file");
    mImgViewRefreshGuide = note("mImgViewRefreshGuide", "Click Refresh to see your latest backed up files");
    mGuideHideTimer = new QTimer(this);
    mGuideHideTimer->setSingleShot(true);
    mGuideHideTimer->setInterval(kGuideShownMs);
    connect(mGuideHideTimer, &QTimer::timeout, this, &RemoteViewController::hideRemoteGuide);
    mRefreshGuideHideTimer = new QTimer(this);
    mRefreshGuideHideTimer->setSingleShot(true);
    mRefreshGuideHideTimer->setInterval(kGuideShownMs);
    connect(mRefreshGuideHideTimer, &QTimer::timeout, this, &RemoteViewController::hideRefreshGuide);
}

void RemoteViewController::displayGuide(bool show)
{
    if (!mImgView1)
        buildGuides();
    if (!show || mRemoteGuideCalledOnce) {
        hideRemoteGuide();
        return;
    }
    hideRefreshGuide();
    const bool onlineVorn = !mIsLocalDiskRestore && mHost.isVornUser();
    // Image 1 sits over the tree's top left, image 2 above the restore button, image 3 by the share
    // button (its pointer 52 points left of the button).
    const QPoint tree = mOutline->mapTo(this, QPoint(0, 0));
    mImgView1->move(tree.x() + 20, tree.y() + 20);
    const QPoint restore = mRestoreButton->mapTo(this, QPoint(0, 0));
    mImgView2->move(qMax(0, restore.x() + mRestoreButton->width() - mImgView2->width()),
                    qMax(0, restore.y() - mImgView2->height() - 4));
    const QPoint share = mShareButton->mapTo(this, QPoint(0, 0));
    mImgView3->move(qMax(0, share.x() - 52), share.y() + mShareButton->height());
    for (QLabel *image : {mImgView1, mImgView2})
        image->show();
    mImgView3->setVisible(onlineVorn);
    for (QLabel *image : {mImgView1, mImgView2, mImgView3})
        image->raise();
    mRemoteGuideCalledOnce = true;
    mGuideHideTimer->start();
}

void RemoteViewController::hideRemoteGuide()
{
    if (!mImgView1)
        return;
    mGuideHideTimer->stop();
    for (QLabel *image : {mImgView1, mImgView2, mImgView3})
        image->hide();
}

void RemoteViewController::setRemoteGuideCalledOnce(bool shown)
{
    mRemoteGuideCalledOnce = shown;
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
        QStringLiteral("mRemoteGuideCalledOnce==%1").arg(int(shown)), true);
}

void RemoteViewController::showHiddenVisualHelp()
{
    if (!mImgView2 || !mImgView2->isVisibleTo(this))
        return;
    // A reload may have covered the notes: they come back on top.
    mImgView3->hide();
    mImgView2->raise();
    if (!mIsLocalDiskRestore && mHost.isVornUser()) {
        mImgView3->show();
        mImgView3->raise();
    }
}

void RemoteViewController::displayRefreshGuide(bool show)
{
    if (!mImgView1)
        buildGuides();
    const bool shown = show && !mIsSnapShotForDedup;
    if (!shown) {
        hideRefreshGuide();
        return;
    }
    const QPoint refresh = mRefreshButton->mapTo(this, QPoint(0, 0));
    mImgViewRefreshGuide->move(refresh.x(), refresh.y() + mRefreshButton->height());
    mImgViewRefreshGuide->setWindowOpacity(kRefreshGuideOpacity);
    mImgViewRefreshGuide->show();
    mImgViewRefreshGuide->raise();
    mRefreshGuideHideTimer->start();
}

void RemoteViewController::hideRefreshGuide()
{
    if (!mImgViewRefreshGuide)
        return;
    mRefreshGuideHideTimer->stop();
    mImgViewRefreshGuide->hide();
}

// ---------------------------------------------------------------------------------------------
// Snapshots switch

void RemoteViewController::showSnapshotsState(bool enabled)
{
    mViewTrashButton->setCheckable(true);
    mViewTrashButton->setChecked(enabled);
    mViewTrashButton->setText(enabled ? localized("Snapshots On") : localized("Snapshots Off"));
    mViewTrashButton->setToolTip(localized(kSnapshotsTip.toUtf8().constData()));
}

void RemoteViewController::enableSnapshots()
{
    if (!mSnapshotsController)
        return;
    setOperationName(localized("Enabling Snapshots"));
    startAnimation();
    mSnapshotsController->enableSnapshots();
}

void RemoteViewController::disableSnapshots()
{
    if (!mSnapshotsController)
        return;
    setOperationName(localized("Disabling Snapshots"));
    startAnimation();
    mSnapshotsController->disableSnapshots();
}
