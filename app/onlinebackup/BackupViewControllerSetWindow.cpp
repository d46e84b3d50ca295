// The online set window: the selection tree in a window of its own, saved or cancelled, and what
// a saved change tells the engine ("BackupSetChanged", and for dedup accounts "Enumeration").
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

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

} // namespace

void BackupViewController::buildBackupsetWindow()
{
    mBackupsetWindow = new QDialog(this);
    mBackupsetWindow->setObjectName(QStringLiteral("backupsetWindow"));
    mBackupsetWindow->setWindowTitle(localized("Select files and folders to back up"));
    mBackupsetWindow->setModal(true);
    auto *layout = new QVBoxLayout(mBackupsetWindow);
    // A second view of the same tree: ticks made here are the pane's ticks.
    mSetWindowOutline = new QTreeView(mBackupsetWindow);
    mSetWindowOutline->setObjectName(QStringLiteral("backupsetOutline"));
    mSetWindowOutline->setItemDelegateForColumn(FileSystemController::FileName,
                                                new ImageAndTextAndCheckBox(mSetWindowOutline));
    mSetWindowOutline->setModel(mTree.get());
    FileSystemController::layOutColumns(mSetWindowOutline);
    layout->addWidget(mSetWindowOutline, 1);
    auto *row = new QHBoxLayout;
    mPleaseWait = new QLabel(mBackupsetWindow);
    mPleaseWait->setObjectName(QStringLiteral("pleaseWait"));
    auto *cancel = new QPushButton(localized("Cancel"), mBackupsetWindow);
    mSaveButton = new QPushButton(localized("Save"), mBackupsetWindow);
    mSaveButton->setObjectName(QStringLiteral("SaveButton"));
    mSaveButton->setDefault(true);
    row->addWidget(mPleaseWait, 1);
    row->addWidget(cancel);
    row->addWidget(mSaveButton);
    layout->addLayout(row);
    mBackupsetWindow->resize(560, 420);
    connect(mSaveButton, &QPushButton::clicked, this, [this] { saveChanges(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelChanges(); });
    // Every way the window closes (buttons, Escape, the title bar) ends its session the same way.
    connect(mBackupsetWindow, &QDialog::finished, this, [this] { backupsetWindowClosed(); });
}

void BackupViewController::dismissSaveChanges()
{
    // A delayed dismissal still pending is done now instead.
    if (mDismissSaveChangesTimer)
        mDismissSaveChangesTimer->stop();
    mSaveButton->setEnabled(true);
    if (mNetworkSaveButton)
        mNetworkSaveButton->setEnabled(true);
    if (QVTabViewController *tab = mHost.tabView())
        tab->setSaveChangesBoxHidden(true);
}

void BackupViewController::changeBackupset()
{
    dismissSaveChanges();
    BackupsetViewControllerInterface *pane = mHost.backupsetPane();
    if (!ZPUtility::isDedupServer() && mBackupRunningFlag) {
        if (pane)
            pane->doNotAllowBackupsetModification();
        return;
    }
    mEnumNow = false;
    mIsSaveChanges = false;
    mBackupSetFiles = BackupSetFiles::readArray(mBackupSetFilePath());
    mTree->refreshLocalView();
    mTree->loadDataFromDisk();
    if (pane)
        pane->readBackupSetFromFile(QString());
    if (QWidget *window = mHost.mainWindow()) {
        const QRect frame = window->frameGeometry();
        mBackupsetWindow->move(frame.center() -
                               QPoint(mBackupsetWindow->width() / 2, mBackupsetWindow->height() / 2));
    }
    mBackupsetWindow->open();
    mBackupsetWindow->raise();
}

void BackupViewController::sendBackupSetChanged()
{
    const int sizeFile = ZPUtilityBase::isDedupUser() ? 82 : 80;
    const QString path = QVSupportFileManager::idFileManager()->pathForApplicationFile(sizeFile);
    // Only a size file that reads as a dictionary makes the change worth announcing.
    if (path.isEmpty() || PropertyList::read(path).metaType().id() != QMetaType::QVariantMap)
        return;
    mHost.sendBackupSetChanged(QStringLiteral("Online"));
}

void BackupViewController::saveChanges()
{
    mEnumNow = false;
    QStringList chosen;
    for (const QString &path : mTree->mController().getMaskedBackupSet())
        if (!mTree->files().isNetworkDrivePath(path))
            chosen << path;
    const bool unchanged =
        !chosen.isEmpty() && asSet(chosen) == asSet(BackupSetFiles::readArray(defaultBackupSetFilePath()));
    const bool dedup = ZPUtility::isDedupServer() && ZPUtility::checkDedupStatusFromPlist();
    bool abandoned = false;
    if (dedup) {
        if (isCDPOfDedup()) {
            mEnumNow = true;
        } else if (!unchanged && isAnyBackupRinning()) {
            const QString name = applicationName();
            if (ask(localized("Backupset content is changed during ongoing backup operation . Do you like to "
                              "restart "
                              "backup with existing change?"),
                    name, QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) == 1)
                mEnumNow = true;
            else
                abandoned = ZPUtility::checkDedupStatusFromPlist();
        }
    }
    if (!abandoned) {
        mIsSaveChanges = true;
        mSaveButton->setEnabled(false);
        mTree->saveDataToDisk();
        resetFDAControls();
        sendBackupSetChanged();
        mHost.updateDetailsServer(QStringLiteral("OnlineBackupSet"));
        if (ZPUtility::isDedupServer()) {
            const QStringList onDisk = BackupSetFiles::readArray(mBackupSetFilePath());
            if (unchanged || asSet(onDisk) == asSet(mBackupSetFiles.value_or(QStringList()))) {
                mSaveButton->setEnabled(true);
            } else {
                if (onDisk.isEmpty())
                    invalidateSecondsTimer();
                startEnumerationForFiles();
            }
        }
    }
    closeBackupsetWindow();
    if (mContainer)
        mContainer->setMainUI();
    mappedDriveAdded();
}

void BackupViewController::cancelChanges()
{
    mTree->refreshLocalView();
    mTree->loadDataFromDisk();
    if (BackupsetViewControllerInterface *pane = mHost.backupsetPane())
        pane->readBackupSetFromFile(QString());
    closeBackupsetWindow();
}

void BackupViewController::closeBackupsetWindow()
{
    mPleaseWait->clear();
    if (mBackupsetWindow->isVisible())
        mBackupsetWindow->done(QDialog::Accepted);
}

void BackupViewController::backupsetWindowClosed()
{
    if (BackupsetViewControllerInterface *pane = mHost.backupsetPane())
        pane->readBackupSetFromFile(QString());
    mBackupSetFiles.reset();
    if (mContainer)
        mContainer->setMainUI();
}
