// The search view's results table: check marks, the check-all box, sorting and the context menu.
#include "app/search/SearchViewController.h"

#include "common/utility/ZPUtilityBase.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>

namespace {

const QString kRootPath = QStringLiteral("/");

bool isRootItem(const FileSystemNode &item)
{
    return item.fullPath == kRootPath;
}

} // namespace

QString SearchViewController::shownPath(const FileSystemNode &item) const
{
    // A local search of a dedup device shows the device's nickname for its folder.
    if (mIsLocalSearch && ZPUtilityBase::isDedupServer() && !mRestoreNickName.isEmpty()) {
        const qsizetype second = item.fullPath.indexOf(QLatin1Char('/'), 1);
        return second < 0 ? mRestoreNickName : mRestoreNickName + item.fullPath.mid(second);
    }
    return item.fullPath;
}

void SearchViewController::reloadTable()
{
    const QList<FileSystemNode> &items = mPager.results().items();
    mFillingTable = true;
    mTable->setRowCount(int(items.size()));
    mTable->setColumnHidden(2, !mIsVorn || mIsLocalSearch);
    for (int row = 0; row < items.size(); ++row) {
        const FileSystemNode &item = items.at(row);
        const QStringList cells{shownPath(item), item.fileSize, item.fileVersion,
                                item.modificationDate.toString()};
        for (int column = 0; column < cells.size(); ++column) {
            auto *cell = new QTableWidgetItem(cells.at(column));
            cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (column == 0 && !isRootItem(item)) {
                cell->setFlags(cell->flags() | Qt::ItemIsUserCheckable);
                cell->setCheckState(mCheckedItems.contains(item.fullPath) ? Qt::Checked : Qt::Unchecked);
            }
            mTable->setItem(row, column, cell);
        }
    }
    mFillingTable = false;
    itemsPlaceHolder->resize(mTable->viewport()->size());
    checkAllButtonState();
}

void SearchViewController::toggleCheckBoxState(int row)
{
    const QList<FileSystemNode> &items = mPager.results().items();
    if (row < 0 || row >= items.size() || isRootItem(items.at(row)))
        return;
    const QString path = items.at(row).fullPath;
    setChecked(path, !mCheckedItems.contains(path));
    reloadTable();
}

void SearchViewController::checkUncheckAllTreeNodes()
{
    // A mixed box turns on; an on box turns off.
    const bool on = mCheckAllState != Qt::Checked;
    if (!on)
        mCheckedItems.clear();
    for (const FileSystemNode &item : mPager.results().items())
        if (on && !isRootItem(item))
            mCheckedItems.insert(item.fullPath);
    reloadTable();
}

void SearchViewController::checkAllButtonState()
{
    bool anyChecked = false;
    bool anyOther = false;
    for (const FileSystemNode &item : mPager.results().items()) {
        (mCheckedItems.contains(item.fullPath) ? anyChecked : anyOther) = true;
        if (anyChecked && anyOther)
            break;
    }
    mCheckAllState = anyChecked && anyOther ? Qt::PartiallyChecked : anyChecked ? Qt::Checked : Qt::Unchecked;
    mCheckAll->setCheckState(mCheckAllState);
}

void SearchViewController::sortResults(int column, Qt::SortOrder order)
{
    const QList<FileSystemNode> &items = mPager.results().items();
    const int selectedRow = mTable->currentRow();
    const bool selected = selectedRow >= 0 && selectedRow < items.size() && !mTable->selectedItems().isEmpty();
    const QString remembered = selected ? items.at(selectedRow).fullPath : QString();
    static const QStringList keys{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Version"),
                                  QStringLiteral("modificationDate")};
    mPager.results().sortBy(keys.value(column), order == Qt::AscendingOrder);
    reloadTable();
    mTable->clearSelection();
    if (!selected)
        return;
    for (int row = 0; row < items.size(); ++row) {
        if (items.at(row).fullPath == remembered) {
            mTable->selectRow(row);
            break;
        }
    }
}

QMenu *SearchViewController::contextMenuFor(int row)
{
    delete mMenu;
    mMenu = new QMenu(this);
    const QList<FileSystemNode> &items = mPager.results().items();
    const bool clicked = row >= 0 && row < items.size();
    QAction *restore = mMenu->addAction(QStringLiteral("Restore"));
    QAction *versions = mMenu->addAction(QStringLiteral("Versions"));
    QAction *remove = mMenu->addAction(QStringLiteral("Delete"));
    QAction *separator = mMenu->addSeparator();
    QAction *share = mMenu->addAction(QStringLiteral("Share"));
    for (QAction *action : {restore, versions, remove, share})
        action->setEnabled(clicked);
    // The share item goes for local searches (and sister-service accounts, which cannot share).
    separator->setVisible(!mIsLocalSearch && mIsVorn);
    share->setVisible(!mIsLocalSearch && mIsVorn);
    if (clicked) {
        const FileSystemNode &item = items.at(row);
        const bool hasVersions = mIsVorn && item.fileVersion.toInt() > 1;
        versions->setEnabled(hasVersions);
        versions->setVisible(hasVersions || !mIsLocalSearch);
        remove->setVisible(!isRootItem(item));
    }
    connect(restore, &QAction::triggered, this, [this, row] { DownloadFileMenu(row); });
    connect(versions, &QAction::triggered, this, [this, row] { ShowVersionHistory(row); });
    connect(remove, &QAction::triggered, this, [this, row] { DeleteFileMenu(row); });
    connect(share, &QAction::triggered, this, [this, row] {
        const QList<FileSystemNode> &shown = mPager.results().items();
        if (row < 0 || row >= shown.size())
            return;
        shareItems({shown.at(row)}, true);
    });
    return mMenu;
}
