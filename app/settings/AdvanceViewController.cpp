#include "app/settings/AdvanceViewController.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

} // namespace

AdvanceViewController::AdvanceViewController(Hooks hooks, QWidget *parent) : QWidget(parent), mHooks(std::move(hooks))
{
    setObjectName(QStringLiteral("AdvanceView"));
    if (!mHooks.folders)
        mHooks.folders = [] { return ZPUtilityBase::timeMachineFolders(); };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mTable = new QTableWidget(0, 2, this);
    mTable->setHorizontalHeaderLabels({localized("Name"), QString()});
    mTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    mTable->verticalHeader()->hide();
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->setMaximumHeight(110);
    mDefaultLabel = new QLabel(this);
    mDefaultLabel->setAlignment(Qt::AlignCenter);
    auto *note = new QLabel(
        localized("Time Machine Note")
            .replace(QStringLiteral("%@"), ZPLocalizedString(QStringLiteral("ApplicationFullName"))),
        this);
    note->setObjectName(QStringLiteral("TimeMachineTextfield2"));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addWidget(mTable);
    layout->addWidget(mDefaultLabel);
    connect(mTable, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 1)
            toggleCheckBoxState(row);
    });
}

QString AdvanceViewController::setFilePath() const
{
    QString format = ZPLocalizedString(QStringLiteral("TimeMachineBakcupFilePath"));
    format.replace(QStringLiteral("%@"), mHooks.account ? mHooks.account() : QString());
    return QDir::cleanPath(StandardPath::expandTilde(format));
}

void AdvanceViewController::loadTimeMachineBackupSet()
{
    mFolders = mHooks.folders();
    mChecked.clear();
    const QString path = setFilePath();
    const bool stored = QFileInfo::exists(path);
    const QStringList chosen = stored ? PropertyList::read(path).toStringList() : QStringList();
    QStringList present;
    for (const QString &folder : mFolders) {
        const bool on = chosen.contains(folder);
        mChecked << on;
        if (on)
            present << folder;
    }
    if (stored)
        mBackupSet = present;
    mTable->setRowCount(int(mFolders.size()));
    for (int row = 0; row < mFolders.size(); ++row) {
        // The volume's name: the folder's parent, or the system volume for "/Backups.backupdb".
        const QString volume = QFileInfo(QFileInfo(mFolders.at(row)).path()).fileName();
        auto *name = new QTableWidgetItem(row == 0 ? localized("Time Machine backup")
                                                   : localized("Time Machine backup - %@").replace(
                                                         QStringLiteral("%@"), volume.isEmpty() ? QStringLiteral("/") : volume));
        mTable->setItem(row, 0, name);
        auto *box = new QTableWidgetItem;
        box->setCheckState(mChecked.at(row) ? Qt::Checked : Qt::Unchecked);
        mTable->setItem(row, 1, box);
    }
    const bool empty = mFolders.isEmpty();
    mDefaultLabel->setText(mHooks.planType && mHooks.planType() == QLatin1String("Unlimited")
                               ? QStringLiteral("Time Machine Backup is not allowed")
                               : localized("There are no Time Machine drives"));
    mDefaultLabel->setVisible(empty);
    mTable->setVisible(!empty);
    // Time Machine is another system's: with none of its folders on a mounted drive (always, on
    // this system's own disks) the part says nothing at all.
    setHidden(empty);
}

void AdvanceViewController::toggleCheckBoxState(int row)
{
    if (row < 0 || row >= mChecked.size())
        return;
    if (mHooks.markChanged)
        mHooks.markChanged();
    mChecked[row] = !mChecked.at(row);
    mTable->item(row, 1)->setCheckState(mChecked.at(row) ? Qt::Checked : Qt::Unchecked);
}

bool AdvanceViewController::saveTimeMachineBackupSet() const
{
    if (!mHooks.account || mHooks.account().isEmpty())
        return false;
    QStringList ticked;
    for (int row = 0; row < mFolders.size(); ++row)
        if (mChecked.at(row))
            ticked << mFolders.at(row);
    const QString path = setFilePath();
    // Nothing to keep: no file of another system's backups is left in the user's folder.
    if (mFolders.isEmpty() && !QFileInfo::exists(path))
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PropertyList::write(path, ticked);
}
