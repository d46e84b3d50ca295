// Re-indexing the listing database of the local source: the question, the run through the host
// and the engine's notice of the new database.
#include "app/restore/RemoteViewController.h"

#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StringFormat.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreHost.h"
#include "app/signin/QVAccountFiles.h"
#include "app/signin/QVAccountStateFiles.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/platform/ConsoleUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

QString statusFile()
{
    return QVAccountFiles::catalogue(QVAccountFiles::DatabaseReIndexingStatusPath);
}

} // namespace

void RemoteViewController::reIndexLocalDisk()
{
    if (!mIsLocalDiskRestore || mReIndexing || mReIndexAsked || localVolumeGone())
        return;
    // The engine's scheduled backup works on the same device database.
    if (mHost.isScheduledBackupRunningForUser(mHost.accountName())) {
        alert(localized("Schedule backup is in progress. Try later."));
        return;
    }
    const QString question = localized(
        "This operation will rearrange and verify the integrity of data on your device. This may take several "
        "minutes. Would you like to proceed?\n\nNote: During re-indexing you cannot perform backup, restore, delete "
        "or search operations.\n");
    if (ask(question, QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) != 1)
        return;
    removeVersionView();
    const QString drive = SystemLocations::volumePath(getLocalRestoreSourceVolume());
    const QString account = mHost.accountName();
    RestoreHost::ReIndexRequest request;
    request.destination = QVAccountStateFiles::currentBackupPath(drive, account);
    if (ZPUtilityBase::isDedupServer()) {
        request.destination += QLatin1Char('/') + mRestoreDeviceId;
        request.serverRoot = mRestoreDeviceId;
    }
    request.databaseFolder =
        QDir::cleanPath(StringFormat::format(ZPLocalizedString(QStringLiteral("LDBLocalFolder")), {drive, account}));
    const QString database = request.databaseFolder + QLatin1Char('/') + account + QStringLiteral(".zpenc");
    const auto ended = [this, drive] {
        mReIndexing = false;
        mReIndexAsked = false;
        mHost.setReIndexInProgress(false);
        mHost.setBackupOrRestoreActive(false);
        QFile::remove(statusFile());
        stopAnimation();
        if (mIsLocalDiskRestore && QFileInfo(drive).isDir())
            refresh({});
    };
    RestoreHost::ReIndexCalls calls;
    calls.didStart = [this] {
        mReIndexing = true;
        // The tree shows nothing of a database being rebuilt.
        mModel->clear();
        mHost.setBackupOrRestoreActive(true);
        mHost.setReIndexInProgress(true);
        PropertyList::write(statusFile(), QVariantMap());
        setOperationName(localized("Re-indexing Database..."));
        startAnimation();
    };
    calls.didFinish = [this, ended, database, account] {
        ended();
        mHost.sendData({{QStringLiteral("type"), QStringLiteral("LocalReIndexing")},
                        {QStringLiteral("data"),
                         QVariantMap{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                                     {QStringLiteral("mpcName"), ZPUtility::mpcName()},
                                     {QStringLiteral("UserName"), account},
                                     {QStringLiteral("DBPath"), database}}}},
                       0);
    };
    calls.didFail = [this, ended](const QString &error) {
        trace(QStringLiteral("Re-indexing failed: %1").arg(error));
        ended();
    };
    mReIndexAsked = true;
    if (!mHost.startReIndex(request, std::move(calls))) {
        mReIndexAsked = false;
        alert(localized("Re-indexing the device's database is not available here."));
    }
}

void RemoteViewController::stopReIndexing()
{
    if (mReIndexing || mReIndexAsked)
        mHost.stopReIndex();
}
