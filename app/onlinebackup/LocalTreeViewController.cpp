#include "app/onlinebackup/LocalTreeViewController.h"

#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/ImageAndTextAndCheckBox.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "app/views/QVTabViewController.h"
#include "common/account/QVSupportFileManager.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString file(int number)
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(number);
}

} // namespace

LocalTreeViewController::LocalTreeViewController(OnlineBackupHost &host, QWidget *parent)
    : QDialog(parent), mHost(host),
      mTree(std::make_unique<FileSystemController>(BackupSetFiles::Owner::LocalSheet))
{
    setObjectName(QStringLiteral("LocalTreeView"));
    setWindowTitle(ZPLocalizedString(QStringLiteral("ApplicationFullName")));
    setModal(true);
    mTree->setUserNameProvider([this] { return mHost.accountName(); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(ZPLocalizedString(QStringLiteral("Select files and folders for local backup")), this));
    mOutline = new QTreeView(this);
    mOutline->setItemDelegateForColumn(FileSystemController::FileName, new ImageAndTextAndCheckBox(mOutline));
    mOutline->setModel(mTree.get());
    mTree->attachOutline(mOutline);
    connect(mTree.get(), &FileSystemController::backupSetSaved, this,
            &LocalTreeViewController::BackupSetSavedAtPath);
    FileSystemController::layOutColumns(mOutline);
    layout->addWidget(mOutline, 1);
    auto *row = new QHBoxLayout;
    mCancel = new QPushButton(ZPLocalizedString(QStringLiteral("Cancel")), this);
    mSave = new QPushButton(ZPLocalizedString(QStringLiteral("Save")), this);
    mSave->setDefault(true);
    row->addStretch(1);
    row->addWidget(mCancel);
    row->addWidget(mSave);
    layout->addLayout(row);
    resize(560, 420);
    connect(mSave, &QPushButton::clicked, this, [this] { saveChanges(); });
    connect(mCancel, &QPushButton::clicked, this, [this] { cancelChanges(); });
}

void LocalTreeViewController::changeBackupSet()
{
    // The copy holds the set exactly as it was before the window touched anything.
    QFile::remove(file(23));
    mCopy.reset();
    if (QFileInfo::exists(file(22))) {
        mCopy = BackupSetFiles::readArray(file(22));
        // The file copy lies in a machine-wide folder the user may not write; the window restores
        // from its own copy either way.
        QDir().mkpath(QFileInfo(file(23)).absolutePath());
        BackupSetFiles::writeArray(file(23), *mCopy);
    }
    mTree->refreshLocalView();
    mTree->remoteLoadDataFromDisk();
    dismissSaveChanges();
    // Shown, not open(): open() would make it modal to its parent window only.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
}

void LocalTreeViewController::dismissSaveChanges()
{
    mSave->setEnabled(true);
    if (QVTabViewController *tab = mHost.tabView())
        tab->setSaveChangesBoxHidden(true);
}

void LocalTreeViewController::setChanged()
{
    if (mSetChanged)
        mSetChanged();
}

void LocalTreeViewController::saveChanges()
{
    const QVariantMap before = PropertyList::readDictionary(file(86));
    mTree->saveDataToDisk();
    const QVariant after = PropertyList::read(file(86));
    if (after.metaType().id() == QMetaType::QVariantMap && after.toMap() != before)
        mHost.sendBackupSetChanged(QStringLiteral("Local"));
    hide();
    QFile::remove(file(23));
    mCopy.reset();
    setChanged();
    mHost.updateDetailsServer(QStringLiteral("LocalBackupSet"));
    mSave->setEnabled(false);
}

bool LocalTreeViewController::restoreCopy()
{
    const bool hadCopy = mCopy.has_value();
    // No copy means there was no set when the window opened: none is left behind either.
    if (mCopy)
        BackupSetFiles::writeArray(file(22), *mCopy);
    else
        QFile::remove(file(22));
    QFile::remove(file(23));
    mCopy.reset();
    return hadCopy;
}

void LocalTreeViewController::cancelChanges()
{
    hide();
    const bool hadSet = restoreCopy();
    mTree->refreshLocalView();
    mTree->loadDataFromDisk();
    // The reload writes the (empty) set back; there was none before the window opened.
    if (!hadSet)
        QFile::remove(file(22));
    mHost.updateDetailsServer(QStringLiteral("LocalBackupSet"));
}

void LocalTreeViewController::closebuttonPressed(bool fromUser)
{
    hide();
    if (!fromUser)
        return;
    const bool hadSet = restoreCopy();
    mTree->mController().clearAllNodes();
    mTree->loadDataFromDisk();
    mTree->refreshLocalView();
    if (!hadSet)
        QFile::remove(file(22));
}

void LocalTreeViewController::closeEvent(QCloseEvent *event)
{
    event->ignore();
    closebuttonPressed(true);
}

void LocalTreeViewController::reject()
{
    closebuttonPressed(true);
}

void LocalTreeViewController::BackupSetSavedAtPath(const QString &)
{
    if (!isVisible())
        setChanged();
}
