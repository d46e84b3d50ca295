#include "app/localbackup/LocalBackupLocationWindow.h"

#include "common/platform/ZPLocalizedString.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

LocalBackupLocationWindow::LocalBackupLocationWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("localBackupLocation"));
    setWindowTitle(ZPLocalizedString(QStringLiteral("Backup location")));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    mTable = new QTableWidget(0, 1, this);
    mTable->setObjectName(QStringLiteral("volumesTableView"));
    mTable->horizontalHeader()->hide();
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->verticalHeader()->hide();
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(mTable);
    auto *search = new QHBoxLayout;
    mRefresh = new QPushButton(ZPLocalizedString(QStringLiteral("Refresh")), this);
    mRefresh->setObjectName(QStringLiteral("locationRefresh"));
    mRefresh->setAutoDefault(false);
    connect(mRefresh, &QPushButton::clicked, this, &LocalBackupLocationWindow::refreshRequested);
    mIndicator = new QProgressBar(this);
    mIndicator->setObjectName(QStringLiteral("refreshIndicator"));
    mIndicator->setRange(0, 0);
    mIndicator->setTextVisible(false);
    mIndicator->hide();
    search->addWidget(mRefresh);
    search->addWidget(mIndicator, 1);
    layout->addLayout(search);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        mTable->clearSelection();
        reject();
    });
    layout->addWidget(buttons);
    resize(360, 260);
}

void LocalBackupLocationWindow::showDestinations(const QVariantList &volumesDetails, const QString &current)
{
    mDetails = volumesDetails;
    mTable->clearContents();
    mTable->setRowCount(int(mDetails.size()));
    mTable->clearSelection();
    for (int row = 0; row < mDetails.size(); ++row) {
        const QString path = mDetails.at(row).toMap().value(QStringLiteral("path")).toString();
        mTable->setItem(row, 0, new QTableWidgetItem(path));
        if (!current.isEmpty() && path == current)
            mTable->selectRow(row);
    }
}

QVariantMap LocalBackupLocationWindow::selectedEntry() const
{
    const QList<QTableWidgetItem *> selected = mTable->selectedItems();
    if (selected.isEmpty())
        return {};
    const int row = selected.first()->row();
    return row < mDetails.size() ? mDetails.at(row).toMap() : QVariantMap();
}

void LocalBackupLocationWindow::updateDestinations(const QVariantList &volumesDetails, const QString &current)
{
    const QString selected = selectedEntry().value(QStringLiteral("path")).toString();
    showDestinations(volumesDetails, selected.isEmpty() ? current : selected);
}

void LocalBackupLocationWindow::setSearching(bool searching)
{
    mIndicator->setVisible(searching);
    mRefresh->setEnabled(!searching);
}
