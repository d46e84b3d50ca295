#include "app/restore/VersionViewController.h"

#include "common/platform/ZPLocalizedString.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

} // namespace

VersionViewController::VersionViewController(VersionViewOwner &owner, QWidget *parent)
    : QWidget(parent), mOwner(owner)
{
    setObjectName(QStringLiteral("mVersionViewController"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    mFileLabel = new QLabel(this);
    mFileLabel->setObjectName(QStringLiteral("mFileLabel"));
    mFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *close = new QPushButton(localized("Close"), this);
    close->setObjectName(QStringLiteral("versionCloseButton"));
    top->addWidget(mFileLabel, 1);
    top->addWidget(close);
    layout->addLayout(top);
    mVersionTableView = new QTableWidget(0, int(kColumns.size()), this);
    mVersionTableView->setObjectName(QStringLiteral("mVersionTableView"));
    mVersionTableView->setHorizontalHeaderLabels({localized("Version"), localized("Size"), localized("Date Modified")});
    mVersionTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mVersionTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mVersionTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    mVersionTableView->verticalHeader()->hide();
    mVersionTableView->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(mVersionTableView, 1);
    mProgressIndicator = new QProgressBar(this);
    mProgressIndicator->setRange(0, 0);
    mProgressIndicator->hide();
    layout->addWidget(mProgressIndicator);
    connect(close, &QPushButton::clicked, this, [this] { mOwner.removeVersionView(); });
}

void VersionViewController::setVersionsArray(const QVariantList &versions)
{
    mVersionsArray = versions;
    mVersionTableView->clearContents();
    mVersionTableView->setRowCount(int(versions.size()));
    for (int row = 0; row < versions.size(); ++row) {
        const QVariantMap version = versions.at(row).toMap();
        const QStringList texts{version.value(QStringLiteral("Version")).toString(),
                                version.value(QStringLiteral("FileSize")).toString(),
                                version.value(QStringLiteral("ModificationDate")).toString()};
        for (int column = 0; column < texts.size(); ++column)
            mVersionTableView->setItem(row, column, new QTableWidgetItem(texts.at(column)));
    }
}

void VersionViewController::setFileLabel(const QString &text) { mFileLabel->setText(text); }

void VersionViewController::setHiddenVersionHistoryProgress(bool hidden) { mProgressIndicator->setHidden(hidden); }

bool VersionViewController::isVersionTableRowSelected() const
{
    return !mVersionTableView->selectionModel()->selectedRows().isEmpty();
}

void VersionViewController::performVersionRestore()
{
    if (!isVersionTableRowSelected())
        return;
    mOwner.removeVersionView();
    mOwner.restoreVersionFromPanel(*this);
}

QVariantMap VersionViewController::versionRestoreDetails() const
{
    const QModelIndexList rows = mVersionTableView->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= mVersionsArray.size())
        return {};
    const QVariantMap version = mVersionsArray.at(rows.first().row()).toMap();
    const QVariantMap data{
        {QStringLiteral("versionRestoreType"), 1},
        {QStringLiteral("versionForRestore"), version.value(QStringLiteral("Version")).toString().toInt()},
        {QStringLiteral("OVersionRestoreFileModificationDate"), version.value(QStringLiteral("ModificationDate"))},
        {QStringLiteral("OVersionRestoreFileSize"), version.value(QStringLiteral("FileSize"))},
        {QStringLiteral("OVersionRestoreFileSizeInBytes"), version.value(QStringLiteral("SizeInBytes")).toDouble()},
        {QStringLiteral("versionRestoreFileName"), mVersionFilePath},
        {QStringLiteral("OVersionRestoreFileDispalyName"), mFileLabel->text()}};
    return {{QStringLiteral("operationType"), mIsLocalDiskOperation ? 3 : 2},
            {QStringLiteral("operationDetailedType"), mIsVornTrash ? 7 : 6},
            {QStringLiteral("operationData"), data}};
}
