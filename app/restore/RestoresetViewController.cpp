#include "restore/RestoresetViewController.h"

#include "onlinebackup/TreeViewController.h"
#include "platform/ZPLocalizedString.h"
#include "signin/QVAccountFiles.h"
#include "views/AlertPaneWindowController.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

} // namespace

RestoresetViewController::RestoresetViewController(RestoresetOwner &owner, QWidget *parent)
    : QWidget(parent), mOwner(owner), mTable(new QListWidget(this)),
      mDefault(new QLabel(localized("Items you tick in the tree appear here."), this))
{
    setObjectName(QStringLiteral("RestoresetViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(localized("Restore Set"), this);
    layout->addWidget(title);
    layout->addWidget(mTable);
    layout->addWidget(mDefault);
    mDefault->setAlignment(Qt::AlignCenter);
    mDefault->setWordWrap(true);
    mTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mTable, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu;
        QList<int> rows;
        for (QListWidgetItem *item : mTable->selectedItems())
            rows.append(mTable->row(item));
        QAction *remove = menu.addAction(localized("Remove from Restore Set"));
        remove->setEnabled(!rows.isEmpty());
        QAction *all = menu.addAction(localized("Remove All"));
        all->setEnabled(!mEntries.isEmpty());
        QAction *chosen = menu.exec(mTable->viewport()->mapToGlobal(at));
        if (chosen == remove)
            deleteIndexes(rows);
        else if (chosen == all)
            deleteAllItems();
    });
}

void RestoresetViewController::updateRestoreSet()
{
    const RestoreSetFiles::Kind kind = mOwner.restoreSetKind();
    const QString file = RestoreSetFiles::pathsFile(kind);
    QVariantMap entries = QVAccountFiles::readDictionary(file);
    if (kind == RestoreSetFiles::Kind::LocalDevice)
        entries = entries.value(mOwner.localRestoreSourceVolume()).toMap();
    mEntries = entries;
    mOwner.setRestoresetShown(QFile::exists(file));
    mTable->clear();
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it) {
        auto *item = new QListWidgetItem(it.key(), mTable);
        item->setIcon(style()->standardIcon(it.value().toBool() ? QStyle::SP_FileIcon : QStyle::SP_DirIcon));
    }
    mDefault->setVisible(mEntries.isEmpty());
}

void RestoresetViewController::deleteIndexes(const QList<int> &rows)
{
    const QStringList keys = mEntries.keys();
    QStringList paths;
    for (int row : rows)
        if (row >= 0 && row < keys.size())
            paths.append(keys.at(row));
    if (paths.isEmpty())
        return;
    AlertPaneWindowController panel(mOwner.restoreAlerts(), localized("Remove"), localized("Cancel"));
    if (panel.displayMessage(paths.join(QLatin1Char('\n')), ZPLocalizedString(QStringLiteral("ApplicationFullName")),
                             true) != 1)
        return;
    removeContentsFromRestoreSetWithDetails(paths);
}

void RestoresetViewController::deleteAllItems()
{
    AlertPaneWindowController panel(mOwner.restoreAlerts(), localized("Yes"), localized("No"));
    if (panel.displayMessage(localized("Are you sure you want to remove all item(s) from restore set ?"),
                             ZPLocalizedString(QStringLiteral("ApplicationFullName")), true) == 1)
        mOwner.restoreTree().removeAllNode();
}

void RestoresetViewController::removeContentsFromRestoreSetWithDetails(const QStringList &paths)
{
    if (paths.size() == mEntries.size()) {
        mOwner.restoreTree().removeAllNode();
        return;
    }
    mOwner.restoreTree().removeNodesWithPathArray(paths);
    mOwner.saveDataToDisk();
}
