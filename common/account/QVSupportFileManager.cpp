#include "common/account/QVSupportFileManager.h"

#include "common/platform/PropertyList.h"
#include "common/platform/PathSetting.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/User.h"

#include <array>

namespace {

// How a number's value becomes a path (V the value, N the account name):
// A format with N, normalised; B format with N; C normalised; D as it stands;
// E format with the account record's user name, normalised; F format with N and a literal "%d",
// normalised; G format with a drive and N. Formats are not normalised otherwise, but a leading
// "~" is expanded everywhere, since the tables keep per-user files under the home folder.
enum class Rule : char { None, A, B, C, D, E, F, GDestination, GRestore };

struct Entry {
    const char *key = nullptr;
    Rule rule = Rule::None;
};

constexpr int kLastNumber = 128;

constexpr std::array<Entry, kLastNumber + 1> catalogue()
{
    std::array<Entry, kLastNumber + 1> t{};
    using R = Rule;
    t[ApplicationFile::RestoresetPathTS] = {"RestoresetPathTS", R::A};
    t[ApplicationFile::RestoresetPathSnapShot] = {"RestoresetPathSnapShot", R::A};
    t[ApplicationFile::RestoreSetSizePathTS] = {"RestoreSetSizePathTS", R::A};
    t[ApplicationFile::RestoreSetSizePathSnapShot] = {"RestoreSetSizePathSnapShot", R::A};
    t[ApplicationFile::DestinationDrivePermissionCheck] = {"DestinationDrivePermissionCheck", R::A};
    t[ApplicationFile::UserStatusForDedup] = {"UserStatusForDedup", R::A};
    t[ApplicationFile::DestinationDrivePath] = {"DestinationDrivePath", R::A};
    t[ApplicationFile::LocalRestoreDestinationDrivePath] = {"LocalRestoreDestinationDrivePath", R::A};
    t[ApplicationFile::DeduplicationTraceFilePath] = {"DeduplicationTraceFilePath", R::D};
    t[ApplicationFile::WifrOdovuPath] = {"WifrOdovuPath", R::C};
    t[ApplicationFile::ApplicationRootFolderPath] = {"ApplicationRootFolderPath", R::D};
    t[ApplicationFile::ApplicationUserFolderPath] = {"ApplicationUserFolderPath", R::C};
    t[ApplicationFile::DeamonPreferencePath] = {"DeamonPreferencePath", R::D};
    t[ApplicationFile::ShortcutPreferencePath] = {"ShortcutPreferencePath", R::C};
    t[ApplicationFile::ShortcutPath] = {"ShortcutPath", R::C};
    t[ApplicationFile::SourceAFilePath] = {"SourceAFilePath", R::A};
    t[ApplicationFile::SourceBFilePath] = {"SourceBFilePath", R::A};
    t[ApplicationFile::Engine1ErrorPath] = {"Engine1ErrorPath", R::A};
    t[ApplicationFile::Engine2ErrorPath] = {"Engine2ErrorPath", R::A};
    t[ApplicationFile::NodeChecklistPath] = {"NodeChecklistPath", R::B};
    t[ApplicationFile::BackupsetPath] = {"BackupsetPath", R::A};
    t[ApplicationFile::networkDriveBackupSetPath] = {"networkDriveBackupSetPath", R::A};
    t[ApplicationFile::LocalBackupsetPath] = {"LocalBackupsetPath", R::A};
    t[ApplicationFile::TempLocalBackupsetPath] = {"TempLocalBackupsetPath", R::A};
    t[ApplicationFile::ApplicationStatusPath] = {"ApplicationStatusPath", R::D};
    t[ApplicationFile::MultiplePCStateFilePath] = {"MultiplePCStateFilePath", R::D};
    t[ApplicationFile::InteractiveTraceFilePath] = {"InteractiveTraceFilePath", R::D};
    t[ApplicationFile::OperationTraceFilePath] = {"OperationTraceFilePath", R::D};
    t[ApplicationFile::AppInterfaceTraceFilePath] = {"AppInterfaceTraceFilePath", R::D};
    t[ApplicationFile::MonitorTraceFilePath] = {"MonitorTraceFilePath", R::D};
    t[ApplicationFile::DaemonTraceFilePath] = {"DaemonTraceFilePath", R::D};
    t[ApplicationFile::ScheduleTraceFilePath] = {"ScheduleTraceFilePath", R::D};
    t[ApplicationFile::InteractiveSessionLog] = {"InteractiveSessionLog", R::D};
    t[ApplicationFile::ScheduledBackupLog] = {"ScheduledBackupLog", R::D};
    t[ApplicationFile::UserDetailsPath] = {"UserDetailsPath", R::B};
    t[ApplicationFile::UserInfoPath] = {"UserInfoPath", R::B};
    t[ApplicationFile::LoginDetailsFilePath] = {"LoginDetailsFilePath", R::A};
    t[ApplicationFile::ThinClientFilePath] = {"ThinClientFilePath", R::D};
    t[ApplicationFile::SyncDetailsFilePath] = {"SyncDetailsFilePath", R::A};
    t[ApplicationFile::InProcessState] = {"InProcessState", R::A};
    t[ApplicationFile::LogsFolderPath] = {"LogsFolderPath", R::D};
    t[ApplicationFile::SessionLogsFolderPath] = {"SessionLogsFolderPath", R::C};
    t[ApplicationFile::SessionLogsNewFolderPath] = {"SessionLogsNewFolderPath", R::C};
    t[ApplicationFile::InteractiveBackupFolderPath] = {"InteractiveBackupFolderPath", R::A};
    t[ApplicationFile::InteractiveBackupProgressFilePath] = {"InteractiveBackupProgressFilePath", R::F};
    t[ApplicationFile::InteractiveBackupRequestListA] = {"InteractiveBackupRequestListA", R::A};
    t[ApplicationFile::InteractiveBackupRequestListB] = {"InteractiveBackupRequestListB", R::A};
    t[ApplicationFile::InteractiveBackupRequestIncrementListA] = {"InteractiveBackupRequestIncrementListA",
                                                                  R::A};
    t[ApplicationFile::InteractiveBackupRequestIncrementListB] = {"InteractiveBackupRequestIncrementListB",
                                                                  R::A};
    t[ApplicationFile::InteractiveBackupRequestSizeA] = {"InteractiveBackupRequestSizeA", R::A};
    t[ApplicationFile::InteractiveBackupRequestSizeB] = {"InteractiveBackupRequestSizeB", R::A};
    t[ApplicationFile::LoginCheckilePath] = {"LoginCheckilePath", R::A};
    t[ApplicationFile::LastUserLoginDetailsFilePath] = {"LastUserLoginDetailsFilePath", R::C};
    t[ApplicationFile::LastSyncUserLoginDetailsFilePath] = {"LastSyncUserLoginDetailsFilePath", R::C};
    t[ApplicationFile::SyncFolderReference] = {"SyncFolderReference", R::C};
    t[ApplicationFile::SyncUnlinkFilePath] = {"SyncUnlinkFilePath", R::C};
    t[ApplicationFile::SyncEnableStateFilePath] = {"SyncEnableStateFilePath", R::C};
    t[ApplicationFile::UserFolder] = {"UserFolder", R::A};
    t[ApplicationFile::RootUserFolder] = {"RootUserFolder", R::B};
    t[ApplicationFile::LoginInfo] = {"LoginInfo", R::C};
    t[ApplicationFile::STunnelRelativePath] = {"STunnelRelativePath", R::D};
    t[ApplicationFile::STunnelPath] = {"STunnelPath", R::C};
    t[ApplicationFile::STunnelConfName] = {"STunnelConfName", R::C};
    t[ApplicationFile::STunnelPIDName] = {"STunnelPIDName", R::C};
    t[ApplicationFile::BandwidthThrottleFilePath] = {"BandwidthThrottleFilePath", R::A};
    t[ApplicationFile::BandwidthThrottleFilePathForVorn] = {"BandwidthThrottleFilePathForVorn", R::A};
    t[ApplicationFile::SchedulerSettingsFile] = {"SchedulerSettingsFile", R::D};
    t[ApplicationFile::SchedulerState] = {"SchedulerState", R::D};
    t[ApplicationFile::MachineAdoptStatus] = {"MachineAdoptStatus", R::B};
    t[ApplicationFile::RemoteEnumerationFileListPath] = {"RemoteEnumerationFileListPath", R::C};
    t[ApplicationFile::LDBFolder] = {"LDBFolder", R::B};
    t[ApplicationFile::LDBDetailsFilePath] = {"LDBDetailsFilePath", R::B};
    t[ApplicationFile::LDBTempFolderPath] = {"LDBTempFolderPath", R::B};
    t[ApplicationFile::BGFilePath] = {"BGFilePath", R::C};
    t[ApplicationFile::LDBLocalFolder] = {"LDBLocalFolder", R::GDestination};
    t[ApplicationFile::LDBLocalFolderForRestore] = {"LDBLocalFolder", R::GRestore};
    t[ApplicationFile::WifiLDBLocalFolder] = {"WifiLDBLocalFolder", R::GDestination};
    t[ApplicationFile::LDBDetailsLocalFilePath] = {"LDBDetailsLocalFilePath", R::B};
    t[ApplicationFile::LDBTempLocalFolderPath] = {"LDBTempLocalFolderPath", R::B};
    t[ApplicationFile::BGLocalFilePath] = {"BGLocalFilePath", R::C};
    t[ApplicationFile::BackupsetSizePath] = {"BackupsetSizePath", R::A};
    t[ApplicationFile::networkDriveSizePath] = {"networkDriveSizePath", R::A};
    t[ApplicationFile::DedupBackupsetSize] = {"DedupBackupsetSize", R::A};
    t[ApplicationFile::DedupBackupsetOrder] = {"DedupBackupsetOrder", R::A};
    t[ApplicationFile::OldBackupsetSize] = {"OldBackupsetSize", R::A};
    t[ApplicationFile::OldBackupsetOrder] = {"OldBackupsetOrder", R::A};
    t[ApplicationFile::LocalBackupsetSizePath] = {"LocalBackupsetSizePath", R::A};
    t[ApplicationFile::RestoreSetSizePath] = {"RestoreSetSizePath", R::A};
    t[ApplicationFile::BackupsetSizeFlagPath] = {"BackupsetSizeFlagPath", R::A};
    t[ApplicationFile::LocalBackupsetSizeFlagPath] = {"LocalBackupsetSizeFlagPath", R::A};
    t[ApplicationFile::DrivePermissions] = {"DrivePermissions", R::B};
    t[ApplicationFile::LocalDriveUsedSpace] = {"LocalDriveUsedSpace", R::B};
    t[ApplicationFile::SyncErrorFile] = {"SyncErrorFile", R::A};
    t[ApplicationFile::SyncCommandOutput] = {"SyncCommandOutput", R::A};
    t[ApplicationFile::TempFile] = {"TempFile", R::A};
    t[ApplicationFile::TempFileOne] = {"TempFileOne", R::A};
    t[ApplicationFile::ProxySetting] = {"ProxySetting", R::C};
    t[ApplicationFile::LoggedInUserNamesListPath] = {"LoggedInUserNamesListPath", R::D};
    t[ApplicationFile::EncryptionKeyPath] = {"EncryptionKeyPath", R::A};
    t[ApplicationFile::DefaultKeyPath] = {"DefaultKeyPath", R::A};
    t[ApplicationFile::TempEncryptionKeyPath] = {"TempEncryptionKeyPath", R::A};
    t[ApplicationFile::DecryptionKeyPath] = {"DecryptionKeyPath", R::A};
    t[ApplicationFile::VornUserDetails] = {"VornUserDetails", R::A};
    t[ApplicationFile::RSyncCancelFilePath] = {"RSyncCancelFilePath", R::C};
    t[ApplicationFile::WebManagementLogFilePath] = {"WebManagementLogFilePath", R::D};
    t[ApplicationFile::SelectiveSyncFilePath] = {"SelectiveSyncFilePath", R::A};
    t[ApplicationFile::SyncDaemonTraceLogFilePath] = {"SyncDaemonTraceLogFilePath", R::D};
    t[ApplicationFile::ApplicationBandwidthThrottleForRestore] = {"ApplicationBandwidthThrottleForRestore",
                                                                  R::B};
    t[ApplicationFile::EncPrefKeyPath] = {"EncPrefKeyPath", R::C};
    t[ApplicationFile::EncKeyPath] = {"EncKeyPath", R::A};
    t[ApplicationFile::CDPFilePath] = {"CDPFilePath", R::B};
    t[ApplicationFile::MonitorPreferenceFile] = {"MonitorPreferenceFile", R::C};
    t[ApplicationFile::RestoresetPath] = {"RestoresetPath", R::A};
    t[ApplicationFile::LocalRestoresetPath] = {"LocalRestoresetPath", R::A};
    t[ApplicationFile::LocalRestoreSetSizePath] = {"LocalRestoreSetSizePath", R::A};
    t[ApplicationFile::DatabaseReIndexingStatusPath] = {"DatabaseReIndexingStatusPath", R::D};
    t[ApplicationFile::AppDefaultSettings] = {"AppDefaultSettings", R::C};
    t[ApplicationFile::lockDetailsPath] = {"lockDetailsPath", R::A};
    t[ApplicationFile::EnumerationVerifySelectionSettings] = {"EnumerationVerifySelectionSettings", R::E};
    t[ApplicationFile::ExpendCollapse] = {"ExpendCollapse", R::E};
    t[ApplicationFile::DeviceInfoPath] = {"DeviceInfoPath", R::B};
    t[ApplicationFile::RootDeviceInfoPath] = {"RootDeviceInfoPath", R::D};
    t[ApplicationFile::ArchiveCleanupRecreateDBDetails] = {"ArchiveCleanupRecreateDBDetails", R::A};
    t[ApplicationFile::PermissionDeniedFilePath] = {"PermissionDeniedFilePath", R::A};
    t[ApplicationFile::SyncFirstTimeUsageDetails] = {"SyncFirstTimeUsageDetails", R::A};
    t[ApplicationFile::NewOnlineBackupsetSizePath] = {"NewOnlineBackupsetSizePath", R::A};
    t[ApplicationFile::NewLocalBackupsetSizePath] = {"NewLocalBackupsetSizePath", R::A};
    return t;
}

constexpr auto kCatalogue = catalogue();

QString format(const QString &value, const QVariantList &arguments)
{
    return ZPLoggerSupport::stringWithFormat(value, arguments);
}

} // namespace

QVSupportFileManager *QVSupportFileManager::idFileManager()
{
    static QVSupportFileManager *const instance = new QVSupportFileManager; // lives until the process ends
    return instance;
}

QString QVSupportFileManager::pathForApplicationFile(int number) const
{
    if (unsigned(number) > unsigned(kLastNumber) || kCatalogue[number].rule == Rule::None)
        return QStringLiteral("");
    const QString key = QString::fromLatin1(kCatalogue[number].key);
    const QString path = [&]() -> QString {
        const Entry &entry = kCatalogue[number];
        const QString value = ZPLocalizedString(QString::fromLatin1(entry.key));
        QString name;
        QString drive;
        {
            std::lock_guard lock(mMutex);
            name = gQuarvelUserName;
            drive = entry.rule == Rule::GRestore ? gLocalRestoreDestinationDrive : gDestinationDrive;
        }
        switch (entry.rule) {
        case Rule::A:
            return StandardPath::standardize(format(value, {name}));
        case Rule::B:
            return StandardPath::expandTilde(format(value, {name}));
        case Rule::C:
            return StandardPath::standardize(value);
        case Rule::D:
            return StandardPath::expandTilde(value);
        case Rule::E:
            return StandardPath::standardize(format(value, {User::sharedUser()->UserName()}));
        case Rule::F:
            return StandardPath::standardize(format(value, {name, QStringLiteral("%d")}));
        case Rule::GDestination:
        case Rule::GRestore:
            return StandardPath::expandTilde(format(value, {drive, name}));
        case Rule::None:
            break;
        }
        return QStringLiteral("");
    }();
    return PathSetting::placedOrEmpty(path, key, ZPLocalizedString(key));
}

void QVSupportFileManager::setQuarvelUserName(const QString &name)
{
    if (name.isNull())
        return;
    std::lock_guard lock(mMutex);
    gQuarvelUserName = name;
    guserName = name;
}

QString QVSupportFileManager::quarvelUserName() const
{
    std::lock_guard lock(mMutex);
    return gQuarvelUserName;
}

void QVSupportFileManager::setUserName(const QString &name)
{
    if (name.isNull())
        return;
    std::lock_guard lock(mMutex);
    guserName = name;
}

void QVSupportFileManager::setDestinationDrive(const QString &drive, bool *isChanged)
{
    std::lock_guard lock(mMutex);
    if (isChanged)
        *isChanged = drive != gDestinationDrive;
    gDestinationDrive = drive.isNull() ? QStringLiteral("") : drive;
}

QString QVSupportFileManager::destinationDrive() const
{
    std::lock_guard lock(mMutex);
    return gDestinationDrive;
}

void QVSupportFileManager::setLocalRestoreDestinationDrive(const QString &drive, bool *isChanged)
{
    std::lock_guard lock(mMutex);
    if (isChanged)
        *isChanged = drive != gLocalRestoreDestinationDrive;
    gLocalRestoreDestinationDrive = drive.isNull() ? QStringLiteral("") : drive;
}

QString QVSupportFileManager::restoreDestinationDrive() const
{
    std::lock_guard lock(mMutex);
    return gLocalRestoreDestinationDrive;
}

QVariant QVSupportFileManager::loginDetailForKey(const QString &key) const
{
    const QVariant value =
        PropertyList::readDictionary(pathForApplicationFile(ApplicationFile::LastUserLoginDetailsFilePath))
            .value(key);
    return value.isValid() ? value : QVariant(QStringLiteral(""));
}
