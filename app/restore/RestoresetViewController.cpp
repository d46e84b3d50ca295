#include "app/restore/RestoresetViewController.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "app/onlinebackup/TreeViewController.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/AlertPaneWindowController.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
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
        // Properties of one clicked row only.
        const QListWidgetItem *clicked = mTable->itemAt(at);
        QAction *info = menu.addAction(localized("Get Info"));
        info->setEnabled(clicked && rows.size() <= 1 && !mInfo);
        info->setVisible(showsPropertiesItem());
        QAction *remove = menu.addAction(localized("Remove from Restore Set"));
        remove->setEnabled(!rows.isEmpty());
        QAction *all = menu.addAction(localized("Remove All"));
        all->setEnabled(!mEntries.isEmpty());
        QAction *chosen = menu.exec(mTable->viewport()->mapToGlobal(at));
        if (chosen == info && clicked)
            getInfo(mTable->row(clicked));
        else if (chosen == remove)
            deleteIndexes(rows);
        else if (chosen == all)
            deleteAllItems();
    });
}

bool RestoresetViewController::showsPropertiesItem() const
{
    const RestoreSetFiles::Kind kind = mOwner.restoreSetKind();
    if (kind == RestoreSetFiles::Kind::DedupTrash)
        return false;
    // A Wi-Fi drive answers no properties query; any non-zero answer counts as one.
    return kind != RestoreSetFiles::Kind::LocalDevice || ZPUtility::isWifiDisk() == 0;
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
    panel.harmless(QVAlertButton::Alternate);
    if (panel.displayMessage(paths.join(QLatin1Char('\n')), ZPLocalizedString(QStringLiteral("ApplicationFullName")),
                             true) != 1)
        return;
    removeContentsFromRestoreSetWithDetails(paths);
}

void RestoresetViewController::deleteAllItems()
{
    AlertPaneWindowController panel(mOwner.restoreAlerts(), localized("Yes"), localized("No"));
    panel.harmless(QVAlertButton::Alternate);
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

RestoresetViewController::~RestoresetViewController() = default;

void RestoresetViewController::getInfo(int row)
{
    const bool local = mOwner.restoreSetKind() == RestoreSetFiles::Kind::LocalDevice;
    if (mInfo || (local && mOwner.localSourceGone()))
        return;
    const QStringList keys = mEntries.keys();
    if (row < 0 || row >= keys.size())
        return;
    const QString entry = keys.at(row);
    const bool isFile = mEntries.value(entry).toBool();
    mOwner.setRestoresetQueryBusy(true, localized("Retrieving information... "));
    mInfo = std::make_unique<VornGetInfoController>();
    mInfo->setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    mInfo->setProxyObjectWithSettingsFile(QVAccountFiles::catalogue(QVAccountFiles::ProxySetting));
    mInfo->setDelegate(this);
    if (ZPUtilityBase::isDedupServer()) {
        mInfo->setDeviceId(mOwner.restoresetDeviceId());
        mInfo->setLocalNickName(mOwner.restoresetNickName());
    }
    const QString path = entry.startsWith(QLatin1Char('/')) ? entry : QLatin1Char('/') + entry;
    if (local)
        mInfo->getLocalInfoForPath(path, isFile);
    else
        mInfo->getInfoForPath(path);
}

void RestoresetViewController::endInfoQuery()
{
    mOwner.setRestoresetQueryBusy(false, QString());
    if (VornGetInfoController *done = mInfo.release())
        done->deleteLater();
}

void RestoresetViewController::showInfo(const QString &text)
{
    AlertPaneWindowController(mOwner.restoreAlerts(), ZPLocalizedString(QStringLiteral("OK")))
        .displayMessage(text, ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
}

namespace {

QString shownDate(const QString &text, const QString &format)
{
    const QDateTime date = QDateTime::fromString(text, format);
    return date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")) : QString();
}

QString shownSize(double bytes)
{
    return ZPUtilityBase::formatedFileSizeAsString(bytes < 0 ? std::optional<quint64>() : std::optional<quint64>(quint64(bytes)));
}

} // namespace

void RestoresetViewController::didFetchProperties(const QVariantMap &properties, const QString &path)
{
    endInfoQuery();
    const QString stored = QStringLiteral("yyyy/MM/dd HH:mm:ss");
    const double size = properties.value(QStringLiteral("FileSize")).toString().section(QLatin1Char(' '), 0, 0).toDouble();
    QString text = localized("Size of '%@' is %@\n");
    text = StringFormat::format(text, {QFileInfo(path).fileName(), shownSize(size)});
    if (properties.contains(QStringLiteral("FileCount")))
        text += StringFormat::format(localized("Contains: %@ files\n"), {properties.value(QStringLiteral("FileCount")).toString()});
    if (properties.contains(QStringLiteral("CreationTime")) && properties.contains(QStringLiteral("FileCount")))
        text += StringFormat::format(localized("Date Modified: %@\n"),
                                     {shownDate(properties.value(QStringLiteral("CreationTime")).toString(), stored)});
    if (properties.contains(QStringLiteral("ModificationTime")))
        text += StringFormat::format(localized("Date Modified: %@\n"),
                                     {shownDate(properties.value(QStringLiteral("ModificationTime")).toString(), stored)});
    showInfo(text);
}

void RestoresetViewController::unableToFetchPropertiesforFile(const QString &path, const QString &)
{
    endInfoQuery();
    showInfo(StringFormat::format(localized("Unable to fetch information of '%@'."), {QFileInfo(path).fileName()}));
}

void RestoresetViewController::FolderSizeCalculationDidFinishSuccessfully(QObject &, const QVariantMap &output)
{
    const QString name = mInfo ? QFileInfo(mInfo->mPathForItem()).fileName() : QString();
    endInfoQuery();
    const QString date = shownDate(output.value(QStringLiteral("lastModifiedDate")).toString(),
                                   QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    const double size = output.value(QStringLiteral("fileSize")).toString().toDouble();
    if (size == -2) {
        showInfo(ZPLocalizedString(QStringLiteral("Your account is under maintenance. Try later.")));
    } else if (size == -1) {
        showInfo(localized("Unable to retrieve the file size at this moment. Try again later. "));
    } else if (output.contains(QStringLiteral("FileCount"))) {
        showInfo(StringFormat::format(localized("Size of folder '%@'  is %@\nContains: %@ files"),
                                      {name, shownSize(size), numberFormat(output.value(QStringLiteral("FileCount")).toString())}));
    } else if (!date.isEmpty()) {
        showInfo(StringFormat::format(localized("Size of file '%@'  is %@\nDate Modified: %@"), {name, shownSize(size), date}));
    } else {
        showInfo(StringFormat::format(localized("Size of file '%@'  is %@."), {name, shownSize(size * 1000)}));
    }
}

void RestoresetViewController::FolderSizeCalculationDidFailWithError(const QString &, QObject &)
{
    endInfoQuery();
    mOwner.setRestoresetStatus(localized("Unable to fetch folder size. Try later."));
}
