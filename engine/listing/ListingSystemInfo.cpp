#include "engine/listing/ListingSystemInfo.h"

#include "common/account/ZPUtility.h"
#include "common/database/ListingPaths.h"
#include "common/database/QVDatabaseWrapper.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/ProfileComputerState.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/SessionUploadSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString format(const char *key, const QVariantList &values)
{
    return ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QLatin1String(key)), values);
}

} // namespace

QString ListingSystemInfo::computerFolderFor(const QString &account, const QString &profile)
{
    const QString name = ProfileComputerState::read(profile).enabledFolder(account);
    if (!name.isEmpty())
        return name;
    QString folder = ZPUtilityBase::getRemoteFolderName(ZPUtilityBase::currentMachineName());
    if (folder.endsWith(QLatin1String("_MAC")))
        folder.chop(4);
    return folder;
}

double ListingSystemInfo::remoteFolderSizeKB(const QString &account, const QString &storedFolder)
{
    QVDatabaseWrapper listing;
    qint64 count = 0;
    const double bytes =
        listing.getFolderSize(QDir::cleanPath(format("LDBFolder", {account})) + QLatin1Char('/'), storedFolder, &count, account, false, nullptr);
    return bytes * 0.0009765625;
}

std::optional<ListingSystemInfo::Written> ListingSystemInfo::write(const Inputs &inputs)
{
    const QString root = ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath"));
    Written written;
    written.folder =
        QStringLiteral("%1/%2/SessionUpload/%3/").arg(root, inputs.account, inputs.computerFolder);
    QFile time(written.folder + QStringLiteral("BackupTime.txt"));
    if (SafeFile::isSymbolicLink(time.fileName()) || !time.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString lastBackup = QString::fromUtf8(time.readAll()).trimmed();
    const QVariantMap counts =
        PropertyList::readDictionary(written.folder + QStringLiteral("FileCountInfo.plist"));
    QString quota = counts.value(QStringLiteral("totalSize")).toString();
    if (quota.isEmpty())
        quota = ZPUtilityBase::formatedFileSizeAsString(quint64(inputs.listedKilobytes * 1024));
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?> <machinedetails> "
                                 "<QuotaSize>%1</QuotaSize> <LastBackup>%2</LastBackup> ")
                      .arg(quota.toHtmlEscaped(), lastBackup.toHtmlEscaped());
    for (const char *key : {"FileCount", "SuccessCount", "FailureCount", "AlreadyPresent"}) {
        if (counts.contains(QLatin1String(key)))
            xml += QStringLiteral("<%1>%2</%1>")
                       .arg(QLatin1String(key))
                       .arg(counts.value(QLatin1String(key)).toLongLong());
    }
    xml += QStringLiteral("</machinedetails>");
    written.xmlFile = written.folder + inputs.computerFolder + QStringLiteral(".xml");
    written.listFile = written.folder + QStringLiteral("SystemInfoUpdate.txt");
    if (!SafeFile::replace(written.xmlFile, xml.toUtf8()) ||
        !SafeFile::replace(written.listFile,
                           (QLatin1Char('/') + QFileInfo(written.xmlFile).fileName()).toUtf8()))
        return std::nullopt;
    written.uploadRecord = {
        {QStringLiteral("Seesion file"), written.listFile},
        {QStringLiteral("Server Path"),
         QStringLiteral("/backup_restore_logs_do_not_delete/%1").arg(inputs.computerFolder)},
        {QStringLiteral("Relative Path"), written.folder}};
    return written;
}

std::optional<ListingSystemInfo::Written> ListingSystemInfo::SystemInfoUpdate(const QString &account,
                                                                              const Upload &upload,
                                                                              const QString &profile)
{
    Inputs inputs;
    inputs.account = account;
    const QString folderPath = QLatin1Char('/') + ProfileComputerState::read(profile).enabledFolder(account);
    inputs.listedKilobytes = remoteFolderSizeKB(account, ListingPaths::storedForm(folderPath, {}));
    inputs.computerFolder = computerFolderFor(account, profile);
    if (inputs.computerFolder.isEmpty() || inputs.computerFolder.contains(QLatin1Char('/')) ||
        inputs.computerFolder == QLatin1String(".."))
        return std::nullopt;
    const auto written = write(inputs);
    if (written && upload)
        upload(account, written->uploadRecord);
    return written;
}

void ListingSystemInfo::uploadThroughSessionLog(const QString &account, const QVariantMap &record)
{
    const QVariantMap details = PropertyList::readDictionary(format("LDBDetailsFilePath", {account}));
    const QString console = ZPUtility::currentConsoleUserName();
    const QVariantMap lastLogin =
        console.isEmpty() ? QVariantMap()
                          : ProfileFiles::readDictionary(
                                QDir::cleanPath(SystemLocations::expandTildeForProfile(
                                    ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), console)),
                                console);
    const AccountType kind = UserDS::userDsObject()->typeOfUser(account);
    OnlineLogController *log = OnlineLogController::SharedOnlineLogController();
    // The port of the console user's sign-in.
    log->setProfileName(console);
    const QString port = UserDS::userDsObject()->getVornSrvPort(console);
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        QStringLiteral("%1:%2").arg(QString::fromLatin1(Q_FUNC_INFO), port), false);
    log->SetUserName(account);
    const SessionUploadSettings upload = SessionUploadSettings::of(account, console);
    log->SetPassword(upload.password);
    log->SetServerIP(details.value(QStringLiteral("Server IP")).toString());
    log->setNewServerIP(lastLogin.value(QStringLiteral("serverIP")).toString());
    log->SetExecuterPath(ZPLocalizedString(kind == AccountType::Dedup || kind == AccountType::DedupDBFetch
                                               ? QStringLiteral("ExecuterPathDedupVorn")
                                               : QStringLiteral("ExecuterPathVorn")));
    log->SetVornUser(upload.storageService);
    log->SetDefaultKeyFlag(details.value(QStringLiteral("Encryption Key")).toString() == QLatin1String("NA"));
    log->SetPrivateKeyPath(upload.privateKey);
    log->backupSessionFile(record);
}
