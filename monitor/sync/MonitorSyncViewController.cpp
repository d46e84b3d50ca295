#include "monitor/sync/MonitorSyncViewController.h"

#include "common/logging/ZPLogger.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

QString standardKey(const char *name)
{
    return StandardPath::standardize(key(name));
}

} // namespace

MonitorSyncViewController::MonitorSyncViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SyncViewController"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    sycnHomePathField = new QLineEdit(this);
    sycnHomePathField->setReadOnly(true);
    chooseButton = new QPushButton(tr("Choose..."), this);
    row->addWidget(sycnHomePathField, 1);
    row->addWidget(chooseButton);
    layout->addLayout(row);
    enableDisableSyncButton = new QCheckBox(tr("Enable sync"), this);
    layout->addWidget(enableDisableSyncButton);
    connect(chooseButton, &QPushButton::clicked, this, &MonitorSyncViewController::chooseSyncLocation);
    connect(enableDisableSyncButton, &QCheckBox::clicked, this,
            &MonitorSyncViewController::enableDisableSync);
}

QString MonitorSyncViewController::detailsPath() const
{
    return StandardPath::standardize(
        StringFormat::format(key("SyncDetailsUserPath"), {StandardPath::homeDirectory(), mUserName}));
}

QString MonitorSyncViewController::syncPlistPath() const
{
    return QDir::cleanPath(QFileInfo(detailsPath()).absolutePath() + QStringLiteral("/../Sync.plist"));
}

void MonitorSyncViewController::loadSyncPreference()
{
    const QVariant folder = PropertyList::readDictionary(standardKey("SyncFolderReferenceInfoPath")).value(mUserName);
    sycnHomePathField->setText(folder.isValid() && !mUserName.isEmpty()
                                   ? folder.toString()
                                   : StandardPath::homeDirectory() + QStringLiteral("/DedavirOrod"));
    const QVariant state = PropertyList::readDictionary(standardKey("SyncStateFilePath")).value(mUserName);
    enableDisableSyncButton->setChecked(!mUserName.isEmpty() && state.isValid() && state.toBool());
}

void MonitorSyncViewController::chooseSyncLocation()
{
    auto *chooser = new QFileDialog(this, tr("Choose"), StandardPath::homeDirectory());
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setLabelText(QFileDialog::Accept, tr("Choose"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::finished, this, [this, chooser](int result) {
        if (result == QDialog::Accepted && !chooser->selectedFiles().isEmpty())
            openPanelDidEnd(chooser->selectedFiles().first(), 1);
    });
    chooser->open();
}

void MonitorSyncViewController::openPanelDidEnd(const QString &folder, int returnCode)
{
    if (returnCode != 1 || mUserName.isEmpty())
        return;
    sycnHomePathField->setText(folder);
    const QString references = standardKey("SyncFolderReferenceInfoPath");
    QVariantMap map = PropertyList::readDictionary(references);
    map.insert(mUserName, folder);
    PropertyList::write(references, map);
    const QString details = detailsPath();
    if (!QFile::exists(details))
        return;
    QVariantMap values = PropertyList::readDictionary(details);
    values.insert(QStringLiteral("Sync container path"), folder);
    PropertyList::write(details, values);
    PropertyList::write(StandardPath::standardize(StringFormat::format(key("LoggedSyncDetailsUserPath"), {mUserName})),
                        values);
}

void MonitorSyncViewController::enableDisableSync(bool on)
{
    if (mUserName.isEmpty())
        return; // no account: nothing may be written for nobody
    enableDisableSyncButton->setChecked(on);
    ZPLogger::logMonitorTrace(
        QStringLiteral("%1 sync for the user %2").arg(on ? QStringLiteral("Enabling") : QStringLiteral("Disabling"), mUserName));
    const QString syncPlist = syncPlistPath();
    if (QFile::exists(syncPlist))
        QFile::remove(syncPlist);
    const QString details = detailsPath();
    if (on && QFile::exists(details)) {
        QFile source(details);
        if (!source.copy(syncPlist))
            ZPLogger::logMonitorTrace(
                QStringLiteral("Sync file copy failed due to %1").arg(source.errorString()));
    }
    const QString state = standardKey("SyncStateFilePath");
    QVariantMap map = PropertyList::readDictionary(state);
    map.insert(mUserName, on);
    PropertyList::write(state, map);
}
