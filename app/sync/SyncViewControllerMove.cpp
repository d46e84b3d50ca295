// Moving the sync folder from the sync tab: the checks, the move off the UI thread and the
// recording of the new path for the shell, the monitor and the sync helper.
#include "app/sync/SyncViewController.h"

#include "common/account/ZPUtility.h"
#include "common/platform/MountTable.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountFiles.h"
#include "app/sync/SelectiveSyncEntries.h"
#include "app/sync/SyncFolderMove.h"
#include "app/views/QVAlertPresenter.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>

#include <algorithm>

namespace {

QString setting(const char *key, const QString &account = QString())
{
    return QVAccountFiles::setting(QString::fromLatin1(key), account);
}

QString clean(const QString &path)
{
    return QDir::cleanPath(path);
}

} // namespace

bool SyncViewController::question(const QString &text)
{
    QVAlertRequest request;
    request.message = text;
    request.title = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    request.defaultButton = QStringLiteral("Yes");
    request.alternateButton = QStringLiteral("No");
    request.harmless = QVAlertButton::Alternate;
    return mAlerts.present(request) == 1;
}

bool SyncViewController::moveSyncFolder(const QString &from, const QString &to)
{
    int renameError = 0;
    const QString error = SyncFolderMove::moveWithoutBlocking(from, to, &renameError);
    if (error.isEmpty())
        return true;
    if (renameError != 0) {
        QVAccountFiles::trace(
            QStringLiteral("Sync move home path operation failed due to: %1 error Number: %2")
                .arg(error)
                .arg(renameError));
        alert(ZPLocalizedString(QStringLiteral("Moving sync folder failed due to %s"))
                  .replace(QStringLiteral("%s"), error));
        return false;
    }
    QVAccountFiles::trace(QStringLiteral("Sync move home path operation failed due to %1").arg(error));
    alert(error);
    return false;
}

bool SyncViewController::panelShouldEnableURL(const QString &path)
{
    const QString folder = clean(path);
    const QString trash = clean(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/Trash"));
    if (SelectiveSyncEntries::isBelow(folder, trash) || folder == trash)
        return false;
    // Each volume keeps its own trash (".Trash-1000", ".Trash/1000").
    for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part.startsWith(QLatin1String(".Trash")))
            return false;
    // Below the volumes root only the mounted local volumes may hold it: not a network or a
    // hidden volume, nor the root's own folders.
    const QString volumes = SystemLocations::volumesRoot();
    if (folder == volumes || SelectiveSyncEntries::isBelow(folder, volumes)) {
        const QStringList local = ZPUtility::getListOfVolume();
        return std::any_of(local.cbegin(), local.cend(), [&folder](const QString &volume) {
            return folder == volume || SelectiveSyncEntries::isBelow(folder, volume);
        });
    }
    const auto mount = MountTable::mountHolding(folder, MountTable::mounts());
    return !mount || !MountTable::isNetworkFileSystem(*mount);
}

void SyncViewController::browseSyncHomeLocation(bool moveExisting)
{
    if (moveExisting) {
        const QVariantMap state = QVAccountFiles::readDictionary(setting("InProcessState", account()));
        if (state.value(QStringLiteral("InProcess")).toString() == QLatin1String("1")) {
            alert(QStringLiteral("Cloud Drive folder location could not be modified as Sync operation is in progress."));
            return;
        }
        if (!question(QStringLiteral("Content of the current Cloud Drive folder will be moved to the new location. "
                                     "Do you wish to proceed?")))
            return;
    }
    const QString old = mSyncHomePathField->text();
    const QString chosen =
        mHost.chooseFolder ? clean(mHost.chooseFolder(QFileInfo(old).absolutePath())) : QString();
    if (chosen.isEmpty() || chosen == QLatin1String("."))
        return;
    if (!panelShouldEnableURL(chosen)) {
        // The helper cannot watch a share, and a trash is emptied under it.
        alert(QStringLiteral("The Cloud Drive folder cannot be placed in a trash or on a network volume. Choose a "
                             "folder on this computer."));
        return;
    }
    const QFileInfo chosenInfo(chosen);
    if (!QDir::isAbsolutePath(chosen) || !chosenInfo.isDir() || !chosenInfo.isWritable() || !chosenInfo.isReadable()) {
        QVAlertRequest request;
        request.message = QStringLiteral("The selected folder does not have appropriate permissions");
        request.title = QStringLiteral("Permission denied!");
        request.defaultButton = QStringLiteral("OK");
        mAlerts.present(request);
        return;
    }
    const QString target = clean(mHost.syncFolderAt ? mHost.syncFolderAt(chosen) : chosen + QStringLiteral("/Cloud-Drive"));
    mSyncHomePathField->setText(target);
    const bool enabled =
        QVAccountFiles::readDictionary(setting("SyncEnableStateFilePath")).value(lowerAccount()).toBool();
    const QString referenceFile = setting("SyncFolderReference");
    QVariantMap references = QVAccountFiles::readDictionary(referenceFile);
    const auto restore = [this, &old] { mSyncHomePathField->setText(old); };

    if (moveExisting) {
        bool existing = chosen == clean(old) || chosen == clean(QFileInfo(old).absolutePath());
        for (const QVariant &folder : references)
            existing = existing || chosen == clean(folder.toString());
        if (existing) {
            alert(QStringLiteral("You cannot choose the existing Cloud Drive folder as the destination. Choose a "
                                 "different location."));
            restore();
            return;
        }
        if (SelectiveSyncEntries::isBelow(chosen, clean(old))) {
            alert(QStringLiteral("This folder is inside your current Cloud Drive!"));
            restore();
            return;
        }
        if (!question(QStringLiteral("Existing files will be transferred to the new location. Do you want to "
                                     "continue?"))) {
            restore();
            return;
        }
        QVAccountFiles::trace(QStringLiteral("Sync enabled:%1").arg(enabled));
        QVAccountFiles::trace(QStringLiteral("Moving the sync folder of %1 from %2 to %3").arg(account(), old, target));
        const QString recorded = references.value(lowerAccount()).toString();
        bool moved = false;
        if (enabled) {
            post("EnableDisableSync", {{QStringLiteral("Operation"), QStringLiteral("DisableSync")}});
            removeSSChildWindowOnDisconnect();
            moved = moveSyncFolder(recorded.isEmpty() ? old : recorded, target);
            post("EnableDisableSync", {{QStringLiteral("Operation"), QStringLiteral("EnableSync")}});
        } else if (!recorded.isEmpty() && QFileInfo(recorded).isDir()) {
            moved = moveSyncFolder(recorded, target);
        } else {
            // Nothing to move: the folder is made where it now belongs.
            QDir().mkpath(target);
            references.insert(lowerAccount(), target);
            QVAccountFiles::writeDictionary(referenceFile, references);
            const QString detailsFile = setting("SyncDetailsFilePath", account());
            QVariantMap details = QVAccountFiles::readDictionary(detailsFile);
            details.insert(QStringLiteral("Sync container path"), target);
            QVAccountFiles::writeDictionary(detailsFile, details);
            return;
        }
        if (!moved) {
            QVAccountFiles::trace(QStringLiteral("Move sync container path operation failed for user %1 and "
                                                 "resetting to sync container path to older value")
                                      .arg(account()));
            restore();
            return;
        }
        if (mHost.restartSyncHelper)
            mHost.restartSyncHelper();
    }

    references.insert(lowerAccount(), target);
    const bool written = QVAccountFiles::writeDictionary(referenceFile, references);
    const QString detailsFile = setting("SyncDetailsFilePath", account());
    if (QFileInfo::exists(detailsFile)) {
        QVariantMap details = QVAccountFiles::readDictionary(detailsFile);
        details.insert(QStringLiteral("Sync container path"), target);
        QVAccountFiles::writeDictionary(detailsFile, details);
        if (enabled) {
            QVAccountFiles::writeDictionary(setting("LastSyncUserLoginDetailsFilePath"), details);
        }
    }
    QVAccountFiles::trace(QStringLiteral("Sync enabled:%1 reference written:%2").arg(enabled).arg(written));
    if (enabled)
        displayFolderOnSidebar();
}
