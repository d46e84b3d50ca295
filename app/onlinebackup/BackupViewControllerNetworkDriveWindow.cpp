// The network-drive half's own set window (the network-drive tree, saved or cancelled) and the
// collapse of its box in the backup-type container.
#include "app/onlinebackup/BackupViewController.h"

#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/ImageAndTextAndCheckBox.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "app/views/BackupsetViewControllerInterface.h"
#include "app/views/QVTabViewController.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QString onlineSizeFile()
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetSizePath);
}

} // namespace

void BackupViewController::buildNetworkSetWindow()
{
    mNetworkSetWindow = new QDialog(this);
    mNetworkSetWindow->setObjectName(QStringLiteral("networksetWindow"));
    mNetworkSetWindow->setWindowTitle(
        localized("Select Network and External drive files and folders to back up"));
    // Nothing else in the application takes input while the set is edited.
    mNetworkSetWindow->setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(mNetworkSetWindow);
    mNetworkSetOutline = new QTreeView(mNetworkSetWindow);
    mNetworkSetOutline->setObjectName(QStringLiteral("networkDriveOutline"));
    mNetworkSetOutline->setItemDelegateForColumn(FileSystemController::FileName,
                                                 new ImageAndTextAndCheckBox(mNetworkSetOutline));
    mNetworkSetOutline->setModel(mNetworkTree.get());
    mNetworkTree->attachOutline(mNetworkSetOutline);
    FileSystemController::layOutColumns(mNetworkSetOutline);
    layout->addWidget(mNetworkSetOutline, 1);
    auto *row = new QHBoxLayout;
    auto *cancel = new QPushButton(localized("Cancel"), mNetworkSetWindow);
    mNetworkSaveButton = new QPushButton(localized("Save"), mNetworkSetWindow);
    mNetworkSaveButton->setObjectName(QStringLiteral("saveNetworkDriveChanges"));
    mNetworkSaveButton->setDefault(true);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(mNetworkSaveButton);
    layout->addLayout(row);
    mNetworkSetWindow->resize(560, 420);
    connect(mNetworkSaveButton, &QPushButton::clicked, this, [this] { saveNetworkDriveChanges(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelNetworkBackepSetWindow(); });
    mDismissSaveChangesTimer = new QTimer(this);
    mDismissSaveChangesTimer->setSingleShot(true);
    mDismissSaveChangesTimer->setInterval(2000);
    connect(mDismissSaveChangesTimer, &QTimer::timeout, this, [this] { dismissSaveChanges(); });
    connect(mNetworkSetWindow, &QDialog::finished, this, [this] {
        mBackupSetFiles.reset();
        if (mContainer)
            mContainer->setMainUI();
        mappedDriveAdded();
    });
}

void BackupViewController::changeBackupSetMappedDrive()
{
    if (ZPUtility::isDedupServer() && mIsNetworkDriveBackupRunning) {
        alert(
            localized(
                "Network and External drive backup is in progress. To modify backupset, please stop current "
                "backup operation or wait until it is completed.\n"),
            applicationName(), QStringLiteral("OK"));
        return;
    }
    dismissSaveChanges();
    mEnumNow = false;
    mIsSaveChanges = false;
    mBackupSetFiles = BackupSetFiles::readArray(mBackupSetFilePath());
    mNetworkTree->refreshLocalView();
    mNetworkTree->loadDataFromDisk();
    if (BackupsetViewControllerInterface *pane = mHost.backupsetPane())
        pane->readBackupSetFromFile(QString());
    if (QWidget *window = mHost.mainWindow())
        mNetworkSetWindow->move(window->frameGeometry().center() -
                                QPoint(mNetworkSetWindow->width() / 2, mNetworkSetWindow->height() / 2));
    // Shown, not open(): open() would make it modal to the main window only.
    mNetworkSetWindow->show();
    mNetworkSetWindow->raise();
}

void BackupViewController::saveNetworkDriveChanges()
{
    mEnumNow = false;
    const QVariant before = PropertyList::read(onlineSizeFile());
    mIsSaveChanges = true;
    mNetworkSaveButton->setEnabled(false);
    mNetworkTree->saveDataToDisk();
    resetFDAControls();
    // Paths that moved to the network-drive set leave the online tree's ticks.
    mTree->refreshLocalView();
    mTree->loadDataFromDisk();
    if (PropertyList::read(onlineSizeFile()) != before)
        sendBackupSetChanged();
    mHost.updateDetailsServer(QStringLiteral("OnlineBackupSet"));
    mDismissSaveChangesTimer->start();
    cancelNetworkBackepSetWindow();
}

void BackupViewController::cancelNetworkBackepSetWindow()
{
    mPleaseWait->clear();
    if (mNetworkSetWindow->isVisible())
        mNetworkSetWindow->done(QDialog::Accepted);
}

void BackupViewController::expandCollapseBtn()
{
    if (mIsNetworkDriveBackup) {
        if (QVTabViewController *tab = mHost.tabView())
            tab->setBackupMiniProgressHidden(false);
        toggleProgressView(mProgress, true);
    }
    if (mContainer)
        mContainer->customizeBackupSetInterface(true);
    const QString path =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::ExpendCollapse);
    QVariantMap flags = PropertyList::readDictionary(path);
    flags.insert(QStringLiteral("IsExpanded"), QStringLiteral("YES"));
    if (!PropertyList::write(path, flags))
        trace(QStringLiteral("The network-drive layout file %1 could not be written").arg(path));
}
