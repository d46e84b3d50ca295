#include "app/onlinebackup/DedupBackupContainerViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/LocalBackupViewControllerInterface.h"
#include "app/views/QVTabViewController.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kMapped = QStringLiteral("IsMappedDriveSelectedForBackup");
const QString kExpanded = QStringLiteral("IsExpanded");

QString flagsFile()
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::ExpendCollapse);
}

QWidget *box(QWidget *parent, const char *name)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    return widget;
}

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

} // namespace

DedupBackupContainerViewController::DedupBackupContainerViewController(OnlineBackupHost &host,
                                                                       QWidget *parent)
    : QWidget(parent), mHost(host)
{
    setObjectName(QStringLiteral("DedupBackupContainerView"));
    auto *layout = new QVBoxLayout(this);
    auto *choice = new QHBoxLayout;
    mOnline = new QRadioButton(ZPLocalizedString(QStringLiteral("Backup files to my Quarvel account")), this);
    mLocal = new QRadioButton(
        ZPLocalizedString(QStringLiteral("Backup files to Local, Wi-Fi or Drovik device")), this);
    auto *group = new QButtonGroup(this);
    group->addButton(mOnline, 0);
    group->addButton(mLocal, 1);
    mOnline->setChecked(true);
    mArchiveCleanup = new QPushButton(ZPLocalizedString(QStringLiteral("Archive Cleanup")), this);
    choice->addWidget(mOnline);
    choice->addWidget(mLocal);
    choice->addStretch(1);
    mTimerDisplay = new QLabel(this);
    mTimerDisplay->setObjectName(QStringLiteral("mBackupTimerDisplayButton"));
    mTimerDisplay->hide();
    choice->addWidget(mTimerDisplay);
    choice->addWidget(mArchiveCleanup);
    mOnlineHelp = new QPushButton(QStringLiteral("?"), this);
    mOnlineHelp->setObjectName(QStringLiteral("onlineHelp"));
    mOnlineHelp->setToolTip(ZPLocalizedString(QStringLiteral("Online Help")));
    choice->addWidget(mOnlineHelp);
    layout->addLayout(choice);

    mHeaderBox = box(this, "onlineBackupContainerFileTypeHeaderBox");
    mHeader =
        new QLabel(ZPLocalizedString(QStringLiteral("Select files and folders to back up")), mHeaderBox);
    mHeaderBox->layout()->addWidget(mHeader);
    layout->addWidget(mHeaderBox);

    mSinglePane = box(this, "onlineBackupContainerBox");
    mUpperSplit = box(this, "onlineExpendBackupContainerBox");
    mMappedBox = box(this, "mappedBackupContainerBox");
    mCollapsedBar = box(this, "mappedCollapseBackupContainerBox");
    auto *bar = new QHBoxLayout;
    bar->addWidget(
        new QLabel(ZPLocalizedString(QStringLiteral("Network and External drive")), mCollapsedBar));
    mExpand = new QPushButton(QStringLiteral("\u25B4"), mCollapsedBar);
    mExpand->setObjectName(QStringLiteral("expendCollapseBtn"));
    bar->addStretch(1);
    bar->addWidget(mExpand);
    static_cast<QVBoxLayout *>(mCollapsedBar->layout())->addLayout(bar);
    // The open network-drive box collapses to that bar.
    auto *mappedHeader = new QHBoxLayout;
    mappedHeader->addWidget(
        new QLabel(ZPLocalizedString(QStringLiteral("Network and External drive")), mMappedBox));
    mCollapse = new QPushButton(QStringLiteral("\u25BE"), mMappedBox);
    mCollapse->setObjectName(QStringLiteral("expandCollapseBtn"));
    mappedHeader->addStretch(1);
    mappedHeader->addWidget(mCollapse);
    static_cast<QVBoxLayout *>(mMappedBox->layout())->addLayout(mappedHeader);
    for (QWidget *w : {mSinglePane, mUpperSplit, mMappedBox, mCollapsedBar})
        layout->addWidget(w, w == mCollapsedBar ? 0 : 1);
    mUpperSplit->hide();
    mMappedBox->hide();
    mCollapsedBar->hide();

    updateTitles();
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { changeBackupType(id); });
    connect(mExpand, &QPushButton::clicked, this, [this] { expendCollapseBtnAction(); });
    connect(mArchiveCleanup, &QPushButton::clicked, this, [this] {
        if (mBackupView)
            mBackupView->archiveCleanupStart();
    });
    connect(mOnlineHelp, &QPushButton::clicked, this, [this] {
        if (mBackupView)
            mBackupView->onlineHelp();
    });
    connect(mCollapse, &QPushButton::clicked, this, [this] {
        if (mBackupView)
            mBackupView->expandCollapseBtn();
    });
}

void DedupBackupContainerViewController::place(QWidget *target, QWidget *content)
{
    if (!content)
        return;
    if (content->parentWidget() != target) {
        content->setParent(target);
        target->layout()->addWidget(content);
    }
    content->show();
}

void DedupBackupContainerViewController::setBackupViewController(BackupViewController *view)
{
    mBackupView = view;
    view->setDedupContainerView(this);
    place(mSinglePane, view);
}

void DedupBackupContainerViewController::setLocalViewController(LocalBackupViewControllerInterface *view,
                                                                QWidget *widget)
{
    mLocalView = view;
    mLocalWidget = widget;
    if (widget)
        widget->hide();
}

void DedupBackupContainerViewController::setNetworkDriveView(QWidget *view)
{
    mNetworkDriveView = view;
    if (view)
        place(mMappedBox, view);
}

void DedupBackupContainerViewController::updateTitles()
{
    QFont bold = mOnline->font(), regular = mOnline->font();
    bold.setBold(true);
    regular.setBold(false);
    mOnline->setFont(mOnlineSelected ? bold : regular);
    mLocal->setFont(mOnlineSelected ? regular : bold);
    mOnline->setChecked(mOnlineSelected);
    mLocal->setChecked(!mOnlineSelected);
}

void DedupBackupContainerViewController::changeBackupType(int tag)
{
    QVTabViewController *tab = mHost.tabView();
    const bool onlineRunning = mBackupView && mBackupView->mBackupRunning();
    const bool localRunning = mLocalView && mLocalView->mBackupRunning();
    if (tag == 0 || tag == 1) {
        if (mBackupView)
            mBackupView->dismissSaveChanges();
        // The sidebar's search follows the choice: the local disk or the account.
        if (tab)
            tab->mSearchField->setPlaceholderText(ZPLocalizedString(
                tag == 1 ? QStringLiteral("Search your local disk") : QStringLiteral("Search your account")));
    }
    if (tag == 1) {
        mOnlineSelected = false;
        if (ZPUtilityBase::isDedupServer()) {
            mUpperSplit->hide();
            mMappedBox->hide();
            mCollapsedBar->hide();
            // The online countdown has no place on the local choice.
            if (tab) {
                tab->mBackupTimerDisplay->hide();
                tab->mBackupTimerDisplay->setToolTip(QString());
            }
            mTimerDisplay->hide();
            mTimerDisplay->setToolTip(QString());
        }
        mSinglePane->show();
        // The mini progress stands in for a progress not on screen.
        if (tab)
            tab->setBackupMiniProgressHidden(
                !(onlineRunning || (localRunning && mLocalView->isProgressBoxHidden())));
        if (mBackupView)
            mBackupView->hide();
        if (mLocalWidget)
            place(mSinglePane, mLocalWidget);
        mHeader->setText(ZPLocalizedString(QStringLiteral("Select a device for local backup")));
        trace(QStringLiteral("Height of OnlineBackupContainerBox ----> 200, %1").arg(mSinglePane->height()));
    } else if (tag == 0) {
        mOnlineSelected = true;
        if (tab)
            tab->mBackupTimerDisplay->show();
        if (!mBackupView || !mBackupView->isCustomBtnTap())
            mTimerDisplay->show();
        if (mLocalWidget)
            mLocalWidget->hide();
        if (ZPUtilityBase::isDedupServer())
            setMainUI();
        else
            place(mSinglePane, mBackupView);
        mHeaderBox->show();
        mHeader->setText(ZPLocalizedString(QStringLiteral("Select files and folders to back up")));
        trace(QStringLiteral("Height of OnlineBackupContainerBox ----> 300, %1").arg(mSinglePane->height()));
        // Both kinds of online backup show their progress in the view's progress area.
        const bool onlineProgressAway = onlineRunning && mBackupView->progressArea()->isHidden();
        if (tab)
            tab->setBackupMiniProgressHidden(!(localRunning || onlineProgressAway));
    }
    updateTitles();
    update();
}

void DedupBackupContainerViewController::isOnlineTab(bool online)
{
    changeBackupType(online ? 0 : 1);
}

void DedupBackupContainerViewController::singlePaneLayout()
{
    mTimerDisplay->setToolTip(QString());
    place(mSinglePane, mBackupView);
    mSinglePane->show();
    mHeaderBox->show();
    mUpperSplit->hide();
    mMappedBox->hide();
    mCollapsedBar->hide();
}

void DedupBackupContainerViewController::setMainUI()
{
    // Only a dedup server offers the network-drive job of its own.
    mHost.setNetworkDriveJobHidden(!ZPUtilityBase::isDedupServer());
    if (!mOnlineSelected)
        return;
    const QString path = flagsFile();
    if (!QFileInfo::exists(path)) {
        singlePaneLayout();
        PropertyList::write(path, QVariantMap{{kExpanded, QStringLiteral("YES")}});
        return;
    }
    const QVariantMap flags = PropertyList::readDictionary(path);
    const bool expandedFlag = flags.value(kExpanded).toString() == QStringLiteral("YES");
    if (flags.value(kMapped).toString() == QStringLiteral("YES")) {
        isNetworkDriveBanckupSetExpanded(expandedFlag);
        mMappedAdded = true;
    } else if (flags.contains(kMapped) && mBackupView && mBackupView->isNetworkDriveBackupRunning()) {
        isNetworkDriveBanckupSetExpanded(expandedFlag);
    } else {
        if (!flags.contains(kMapped))
            mMappedAdded = false;
        else
            trace(QStringLiteral("Height of OnlineBackupContainerBox ----> 500, %1")
                      .arg(mSinglePane->height()));
        singlePaneLayout();
    }
}

void DedupBackupContainerViewController::resetMainUI()
{
    const QVariantMap flags = PropertyList::readDictionary(flagsFile());
    if (flags.value(kMapped).toString() == QStringLiteral("YES")) {
        isNetworkDriveBanckupSetExpanded(flags.value(kExpanded).toString() == QStringLiteral("YES"));
        mMappedAdded = true;
    }
}

void DedupBackupContainerViewController::isNetworkDriveBanckupSetExpanded(bool collapsed)
{
    // "IsExpanded" YES means the online pane takes the room: the network drives are a bar.
    mMappedBox->setHidden(collapsed);
    mCollapsedBar->setHidden(!collapsed);
    place(mUpperSplit, mBackupView);
    mUpperSplit->show();
    mSinglePane->hide();
}

void DedupBackupContainerViewController::expendCollapseBtnAction()
{
    QVariantMap flags = PropertyList::readDictionary(flagsFile());
    mSinglePane->hide();
    mMappedBox->show();
    mCollapsedBar->hide();
    place(mUpperSplit, mBackupView);
    mUpperSplit->show();
    flags.insert(kExpanded, QStringLiteral("NO"));
    PropertyList::write(flagsFile(), flags);
}

void DedupBackupContainerViewController::setControlsStatus(bool enabled)
{
    mArchiveCleanup->setEnabled(enabled);
    mDisableUI = !enabled;
}

void DedupBackupContainerViewController::loadBackupType()
{
    if (!ZPUtility::isPrivateCloud() && mHost.isVornUser()) {
        // The choice an earlier account of another kind hid comes back.
        if (mOnline->isHidden())
            resetBackupViewFrame();
        return;
    }
    changeBackupType(0);
    mOnline->hide();
    mLocal->hide();
}

void DedupBackupContainerViewController::resetBackupViewFrame()
{
    mOnline->show();
    mLocal->show();
}

void DedupBackupContainerViewController::showBackupTypeChoice(bool shown)
{
    if (shown) {
        resetBackupViewFrame();
        return;
    }
    // An account without the choice backs up online: a local choice left by another account goes.
    if (!mOnlineSelected)
        changeBackupType(0);
    mOnline->setChecked(true);
    mOnline->hide();
    mLocal->hide();
}
