#include "engine/shell/LocalBackupSpaceReport.h"

#include "engine/legacy/LegacyLocalBackupMarker.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ProfileComputerState.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/LocalListingSearch.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/platform/PathComponent.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/script/ScriptController.h"
#include "engine/shell/ProfileFileWriter.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <cmath>

namespace {

void daemonTrace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, false);
}

QString configured(const QString &key, const QVariantList &arguments = {})
{
    const QString value = ZPLocalizedString(key);
    if (value.isEmpty() || value == key)
        return {};
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(value, arguments));
}

QVariantMap lastSignIn(const QString &profile)
{
    const QString path = StandardPath::standardize(SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), profile));
    return ProfileFiles::readDictionary(path, profile);
}

} // namespace

LocalBackupSpaceReport::LocalBackupSpaceReport(Settings settings) : mSettings(std::move(settings)) {}

LocalBackupSpaceReport::~LocalBackupSpaceReport() = default;

void LocalBackupSpaceReport::writeReferenceDate(const QDateTime &time) const
{
    const QString path = configured(QStringLiteral("LocalBackupUsedSpace"));
    if (!path.isEmpty() && !SafeFile::replace(path, QLocale::c().toString(time, kDateFormat).toUtf8(), 0644))
        daemonTrace(QStringLiteral("Could not write %1").arg(path));
}

void LocalBackupSpaceReport::uploadLocalBackupQuota()
{
    daemonTrace(QStringLiteral("uploadLocalBackupQuota called"));
    QFile file(configured(QStringLiteral("LocalBackupUsedSpace")));
    QDateTime reference;
    if (file.open(QIODevice::ReadOnly))
        reference = QLocale::c().toDateTime(QString::fromUtf8(file.read(256)).trimmed(), kDateFormat);
    // A missing or unreadable date counts as long past.
    const QDateTime now = mSettings.clock();
    const double elapsed = reference.isValid() ? double(reference.secsTo(now)) : INFINITY;
    if (elapsed < double(kReportIntervalSeconds))
        return;
    daemonTrace(QString::asprintf("timeInterval %f", elapsed));
    uploadLocalBackupQuotaForUser(QString(), mSettings.consoleProfile ? mSettings.consoleProfile() : QString());
}

void LocalBackupSpaceReport::uploadLocalBackupQuotaForUser(const QString &user, const QString &profile)
{
    if (profile.isEmpty())
        return;
    const QString account = lastSignIn(profile).value(QStringLiteral("QuarvelUsername")).toString();
    if (!user.isNull() && user != account) {
        daemonTrace(QStringLiteral("UserName mismatch found in uploadLocalBackupQuota for user %1 profile %2")
                        .arg(user, profile));
        return;
    }
    if (!isOnePathComponent(account) || (mSettings.owns && !mSettings.owns(profile, account))) {
        daemonTrace(QStringLiteral("Local-backup space of profile %1 not measured: it is not signed in with "
                                   "account %2")
                        .arg(profile, account));
        return;
    }
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    // The destination drive the profile's local backup set up, read as the profile's user.
    const ProfileFiles::Content destination =
        ProfileFiles::read(configured(QStringLiteral("DestinationDrivePath"), {home, account}), profile, 64 * 1024);
    const QString drive = destination.ok() ? QString::fromUtf8(destination.bytes).trimmed() : QString();
    const bool dedup = UserDS::userDsObject()->isDedupServerForUserName(account);
    const QString device = dedup ? PropertyList::readDictionary(configured(QStringLiteral("DeviceInfoPath"), {account}))
                                       .value(QStringLiteral("server_root"))
                                       .toString()
                                 : QString();
    const QString listing = LocalListingSearch::listingFile(drive, account, dedup, device);
    if (listing.isEmpty()) {
        daemonTrace(QStringLiteral("Local-backup space of %1 not measured: no destination drive").arg(account));
        return;
    }

    auto controller = ListingFolderSizeController::create();
    controller->setProxyObjectWithSettingsFile(configured(QStringLiteral("ProxySetting")));
    controller->setExecutorPath(configured(dedup ? QStringLiteral("ExecuterPathDedupVorn")
                                                 : QStringLiteral("ExecuterPathVorn")));
    controller->setFilePath(QStringLiteral(""));
    controller->setDelegate(weak_from_this());
    controller->setUserName(account);
    controller->setProfileName(profile);
    {
        std::lock_guard lock(mMutex);
        ++mRunning;
    }
    controller->startLocalFolderSizeCalculation(QFileInfo(listing).path() + QLatin1Char('/'), account);
}

void LocalBackupSpaceReport::FolderSizeCalculationDidFinishSuccessfully(ListingFolderSizeController &controller,
                                                                        const QVariantMap &output)
{
    const QString account = controller.userName();
    const QString profile = controller.profileName();
    bool ok = false;
    const double size = output.value(QStringLiteral("fileSize")).toString().toDouble(&ok);
    if (ok && size != -1 && size != -2) {
        const QString home = SystemLocations::homeDirectoryForProfile(profile);
        const QString usedSpace = configured(QStringLiteral("LocalDriveUsedSpace"), {home, account});
        if (!ProfileFileWriter::write(profile, usedSpace, QString::number(size, 'g', 17).toUtf8()))
            daemonTrace(QStringLiteral("Could not write %1 as the user of profile %2").arg(usedSpace, profile));
        const QString marker = LegacyLocalBackupMarker::path(profile, account);
        const QFileInfo markerInfo(marker);
        if (size > 0 && (markerInfo.exists() || markerInfo.isSymLink())) {
            // Gone before the post: a failed post waits for the next local backup.
            if (!ProfileFileWriter::remove(profile, marker))
                daemonTrace(QStringLiteral("Could not remove %1").arg(marker));
            report(profile, size);
        }
    }
    finished();
}

void LocalBackupSpaceReport::FolderSizeCalculationDidFailWithError(const QString &, ListingFolderSizeController &)
{
    finished();
}

void LocalBackupSpaceReport::report(const QString &profile, double size)
{
    const QVariantMap signIn = lastSignIn(profile);
    const QString account = signIn.value(QStringLiteral("QuarvelUsername")).toString();
    const QString password = decryptedString(signIn.value(QStringLiteral("QuarvelPassword")).toString());
    const QString computer = ProfileComputerState::read(profile).storedName(account).value_or(QString());
    // Every value escaped for the form, so a password with "&" cannot add or change a field.
    const QString form = QStringLiteral("username=%1&password=%2&host_description=%3&enabled=1&quota_used=%4")
                             .arg(ScriptController::formValue(account), ScriptController::formValue(password),
                                  ScriptController::formValue(computer),
                                  ScriptController::formValue(QString::asprintf("%f", size)));
    daemonTrace(QStringLiteral("called update_local_backup_info"));
    QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
    url.setPath(QStringLiteral("/cgi-bin/update_local_backup_info.cgi"));
    URLRequest request(url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtilityBase::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(form.toUtf8());
    SynchronousWrapper connection;
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLError error;
    connection.sendSynchronousRequest(request, &error);
    if (!error.isNull())
        writeReferenceDate(mSettings.clock());
}

void LocalBackupSpaceReport::finished()
{
    std::lock_guard lock(mMutex);
    --mRunning;
    mIdle.notify_all();
}
