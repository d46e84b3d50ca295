#include "engine/foundation/EngineSupportFileManager.h"

#include "engine/foundation/ProfileFiles.h"
#include "common/platform/PathSetting.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"

#include <array>

namespace engine {
namespace {

// How a number's value V becomes a path (H the profile's home folder, N the account, D the drive):
// A V(H); B V(H) normalised; C V normalised; D V; E V(N) normalised; F V(N); G V(H, N) normalised;
// H V(H, N); I V(D, N); J V(H, "%@") normalised; K V(N, "%d") normalised; L V("%@", N).
// The "%@" and "%d" of J, K and L stay for the caller to fill. Where a rule does not normalise,
// a leading "~" is still expanded, since the tables keep per-user files under the home folder.
enum class Rule : char { None, A, B, C, D, E, F, G, H, I, J, K, L };

struct Entry {
    const char *key = nullptr;
    Rule rule = Rule::None;
};

constexpr int kLastNumber = 121;

constexpr std::array<Entry, kLastNumber + 1> catalogue()
{
    std::array<Entry, kLastNumber + 1> t{};
    using R = Rule;
    t[EngineCatalogueFile::ApplicationUserDefault] = {"ApplicationUserDefault", R::A};
    t[EngineCatalogueFile::RestoreSetSizePathTS] = {"RestoreSetSizePathTS", R::G};
    t[EngineCatalogueFile::RestoresetPathTS] = {"RestoresetPathTS", R::G};
    t[EngineCatalogueFile::RestoresetPathSnapShot] = {"RestoresetPathSnapShot", R::G};
    t[EngineCatalogueFile::ApplicationPreferenceFile] = {"ApplicationPreferenceFile", R::A};
    t[EngineCatalogueFile::MonitorUserDefaultsFile] = {"MonitorUserDefaultsFile", R::B};
    t[EngineCatalogueFile::DestinationDrivePermissionCheck] = {"DestinationDrivePermissionCheck", R::G};
    t[EngineCatalogueFile::DestinationDrivePath] = {"DestinationDrivePath", R::G};
    t[EngineCatalogueFile::WifrOdovuPath] = {"WifrOdovuPath", R::C};
    t[EngineCatalogueFile::ApplicationRootFolderPath] = {"ApplicationRootFolderPath", R::D};
    t[EngineCatalogueFile::ApplicationUserFolderPath] = {"ApplicationUserFolderPath", R::C};
    t[EngineCatalogueFile::UserStatusForDedup] = {"UserStatusForDedup", R::G};
    t[EngineCatalogueFile::DeamonPreferencePath] = {"DeamonPreferencePath", R::D};
    t[EngineCatalogueFile::ShortcutPreferencePath] = {"ShortcutPreferencePath", R::C};
    t[EngineCatalogueFile::ShortcutPath] = {"ShortcutPath", R::C};
    t[EngineCatalogueFile::SourceAFilePath] = {"SourceAFilePath", R::E};
    t[EngineCatalogueFile::SourceBFilePath] = {"SourceBFilePath", R::E};
    t[EngineCatalogueFile::Engine1ErrorPath] = {"Engine1ErrorPath", R::E};
    t[EngineCatalogueFile::Engine2ErrorPath] = {"Engine2ErrorPath", R::E};
    t[EngineCatalogueFile::NodeChecklistPath] = {"NodeChecklistPath", R::F};
    t[EngineCatalogueFile::BackupsetPath] = {"BackupsetPath", R::G};
    t[EngineCatalogueFile::LocalBackupsetPath] = {"LocalBackupsetPath", R::G};
    t[EngineCatalogueFile::TempLocalBackupsetPath] = {"TempLocalBackupsetPath", R::G};
    t[EngineCatalogueFile::ApplicationStatusPath] = {"ApplicationStatusPath", R::D};
    t[EngineCatalogueFile::ApplicationFolderName] = {"ApplicationFolderName", R::D};
    t[EngineCatalogueFile::MultiplePCStateFilePath] = {"MultiplePCStateFilePath", R::D};
    t[EngineCatalogueFile::InteractiveTraceFilePath] = {"InteractiveTraceFilePath", R::D};
    t[EngineCatalogueFile::AppInterfaceTraceFilePath] = {"AppInterfaceTraceFilePath", R::D};
    t[EngineCatalogueFile::MonitorTraceFilePath] = {"MonitorTraceFilePath", R::D};
    t[EngineCatalogueFile::DaemonTraceFilePath] = {"DaemonTraceFilePath", R::D};
    t[EngineCatalogueFile::DeduplicationTraceFilePath] = {"DeduplicationTraceFilePath", R::D};
    t[EngineCatalogueFile::RemoteTraceFile] = {"RemoteTraceFile", R::D};
    t[EngineCatalogueFile::ScheduleTraceFilePath] = {"ScheduleTraceFilePath", R::D};
    t[EngineCatalogueFile::OperationTraceFilePath] = {"OperationTraceFilePath", R::D};
    t[EngineCatalogueFile::InteractiveSessionLog] = {"InteractiveSessionLog", R::D};
    t[EngineCatalogueFile::ScheduledBackupLog] = {"ScheduledBackupLog", R::D};
    t[EngineCatalogueFile::UserDetailsPath] = {"UserDetailsPath", R::G};
    t[EngineCatalogueFile::UserInfoPath] = {"UserInfoPath", R::G};
    t[EngineCatalogueFile::LoginDetailsFilePath] = {"LoginDetailsFilePath", R::J};
    t[EngineCatalogueFile::SyncDetailsFilePath] = {"SyncDetailsFilePath", R::G};
    t[EngineCatalogueFile::LogsFolderPath] = {"LogsFolderPath", R::D};
    t[EngineCatalogueFile::SessionLogsFolderPath] = {"SessionLogsFolderPath", R::B};
    t[EngineCatalogueFile::SessionLogsNewFolderPath] = {"SessionLogsNewFolderPath", R::B};
    t[EngineCatalogueFile::InteractiveBackupFolderPath] = {"InteractiveBackupFolderPath", R::G};
    t[EngineCatalogueFile::InteractiveBackupProgressFilePath] = {"InteractiveBackupProgressFilePath", R::K};
    t[EngineCatalogueFile::InteractiveBackupRequestListA] = {"InteractiveBackupRequestListA", R::E};
    t[EngineCatalogueFile::InteractiveBackupRequestListB] = {"InteractiveBackupRequestListB", R::E};
    t[EngineCatalogueFile::InteractiveBackupRequestIncrementListA] = {
        "InteractiveBackupRequestIncrementListA", R::E};
    t[EngineCatalogueFile::InteractiveBackupRequestIncrementListB] = {
        "InteractiveBackupRequestIncrementListB", R::E};
    t[EngineCatalogueFile::InteractiveBackupRequestSizeA] = {"InteractiveBackupRequestSizeA", R::E};
    t[EngineCatalogueFile::InteractiveBackupRequestSizeB] = {"InteractiveBackupRequestSizeB", R::E};
    t[EngineCatalogueFile::LoginCheckilePath] = {"LoginCheckilePath", R::E};
    t[EngineCatalogueFile::LastUserLoginDetailsFilePath] = {"LastUserLoginDetailsFilePath", R::C};
    t[EngineCatalogueFile::ThinClientFilePath] = {"ThinClientFilePath", R::D};
    t[EngineCatalogueFile::LastSyncUserLoginDetailsFilePath] = {"LastSyncUserLoginDetailsFilePath", R::C};
    t[EngineCatalogueFile::SyncFolderReference] = {"SyncFolderReference", R::C};
    t[EngineCatalogueFile::SyncUnlinkFilePath] = {"SyncUnlinkFilePath", R::C};
    t[EngineCatalogueFile::SyncEnableStateFilePath] = {"SyncEnableStateFilePath", R::C};
    t[EngineCatalogueFile::UserFolder] = {"UserFolder", R::G};
    t[EngineCatalogueFile::RootUserFolder] = {"RootUserFolder", R::F};
    t[EngineCatalogueFile::LoginInfo] = {"LoginInfo", R::C};
    t[EngineCatalogueFile::STunnelRelativePath] = {"STunnelRelativePath", R::D};
    t[EngineCatalogueFile::STunnelPath] = {"STunnelPath", R::C};
    t[EngineCatalogueFile::STunnelConfName] = {"STunnelConfName", R::B};
    t[EngineCatalogueFile::SchedulerSTunnelPath] = {"SchedulerSTunnelPath", R::D};
    t[EngineCatalogueFile::STunnelPIDName] = {"STunnelPIDName", R::B};
    t[EngineCatalogueFile::BandwidthThrottleFilePath] = {"BandwidthThrottleFilePath", R::E};
    t[EngineCatalogueFile::BandwidthThrottleFilePathForVorn] = {"BandwidthThrottleFilePathForVorn", R::G};
    t[EngineCatalogueFile::SchedulerSettingsFile] = {"SchedulerSettingsFile", R::D};
    t[EngineCatalogueFile::SchedulerState] = {"SchedulerState", R::D};
    t[EngineCatalogueFile::SchedulerSTunnelConfName] = {"SchedulerSTunnelConfName", R::D};
    t[EngineCatalogueFile::SchedulerSTunnelPIDName] = {"SchedulerSTunnelPIDName", R::D};
    t[EngineCatalogueFile::RemoteEnumerationFileListPath] = {"RemoteEnumerationFileListPath", R::C};
    t[EngineCatalogueFile::LDBFolder] = {"LDBFolder", R::F};
    t[EngineCatalogueFile::LDBDetailsFilePath] = {"LDBDetailsFilePath", R::F};
    t[EngineCatalogueFile::LDBTempFolderPath] = {"LDBTempFolderPath", R::F};
    t[EngineCatalogueFile::BGFilePath] = {"BGFilePath", R::C};
    t[EngineCatalogueFile::LDBLocalFolder] = {"LDBLocalFolder", R::I};
    t[EngineCatalogueFile::WifiLDBLocalFolder] = {"WifiLDBLocalFolder", R::I};
    t[EngineCatalogueFile::LDBDetailsLocalFilePath] = {"LDBDetailsLocalFilePath", R::F};
    t[EngineCatalogueFile::LDBTempLocalFolderPath] = {"LDBTempLocalFolderPath", R::F};
    t[EngineCatalogueFile::BGLocalFilePath] = {"BGLocalFilePath", R::C};
    t[EngineCatalogueFile::BackupsetSizePath] = {"BackupsetSizePath", R::G};
    t[EngineCatalogueFile::LocalBackupsetSizePath] = {"LocalBackupsetSizePath", R::G};
    t[EngineCatalogueFile::RestoreSetSizePath] = {"RestoreSetSizePath", R::G};
    t[EngineCatalogueFile::RestoresetSizePathSnapShot] = {"RestoresetSizePathSnapShot", R::G};
    t[EngineCatalogueFile::BackupsetSizeFlagPath] = {"BackupsetSizeFlagPath", R::E};
    t[EngineCatalogueFile::LocalBackupsetSizeFlagPath] = {"LocalBackupsetSizeFlagPath", R::E};
    t[EngineCatalogueFile::SyncErrorFile] = {"SyncErrorFile", R::E};
    t[EngineCatalogueFile::SyncCommandOutput] = {"SyncCommandOutput", R::E};
    t[EngineCatalogueFile::TempFile] = {"TempFile", R::E};
    t[EngineCatalogueFile::TempFileOne] = {"TempFileOne", R::E};
    t[EngineCatalogueFile::ProxySetting] = {"ProxySetting", R::C};
    t[EngineCatalogueFile::LoggedInUserNamesListPath] = {"LoggedInUserNamesListPath", R::D};
    t[EngineCatalogueFile::EncryptionKeyPath] = {"EncryptionKeyPath", R::E};
    t[EngineCatalogueFile::DefaultKeyPath] = {"DefaultKeyPath", R::E};
    t[EngineCatalogueFile::TempEncryptionKeyPath] = {"TempEncryptionKeyPath", R::E};
    t[EngineCatalogueFile::DecryptionKeyPath] = {"DecryptionKeyPath", R::E};
    t[EngineCatalogueFile::VornUserDetails] = {"VornUserDetails", R::G};
    t[EngineCatalogueFile::RSyncCancelFilePath] = {"RSyncCancelFilePath", R::C};
    t[EngineCatalogueFile::WebManagementLogFilePath] = {"WebManagementLogFilePath", R::D};
    t[EngineCatalogueFile::SelectiveSyncFilePath] = {"SelectiveSyncFilePath", R::E};
    t[EngineCatalogueFile::SyncDaemonTraceLogFilePath] = {"SyncDaemonTraceLogFilePath", R::D};
    t[EngineCatalogueFile::ApplicationBandwidthThrottleForRestore] = {
        "ApplicationBandwidthThrottleForRestore", R::F};
    t[EngineCatalogueFile::EncPrefKeyPath] = {"EncPrefKeyPath", R::C};
    t[EngineCatalogueFile::EncKeyPath] = {"EncKeyPath", R::G};
    t[EngineCatalogueFile::CDPFilePath] = {"CDPFilePath", R::G};
    t[EngineCatalogueFile::LocalDriveUsedSpace] = {"LocalDriveUsedSpace", R::H};
    t[EngineCatalogueFile::MonitorPreferenceFile] = {"MonitorPreferenceFile", R::A};
    t[EngineCatalogueFile::RestoresetPath] = {"RestoresetPath", R::G};
    t[EngineCatalogueFile::LocalRestoresetPath] = {"LocalRestoresetPath", R::G};
    t[EngineCatalogueFile::DrivePermissions] = {"DrivePermissions", R::G};
    t[EngineCatalogueFile::LocalRestoreSetSizePath] = {"LocalRestoreSetSizePath", R::G};
    t[EngineCatalogueFile::DatabaseReIndexingStatusPath] = {"DatabaseReIndexingStatusPath", R::D};
    t[EngineCatalogueFile::BackupFailCountFilePath] = {"BackupFailCountFilePath", R::G};
    t[EngineCatalogueFile::DeviceInfoPath] = {"DeviceInfoPath", R::F};
    t[EngineCatalogueFile::RootDeviceInfoPath] = {"RootDeviceInfoPath", R::D};
    t[EngineCatalogueFile::DBPathXMLFilePath] = {"DBPathXMLFilePath", R::L};
    t[EngineCatalogueFile::NetworkBackupsetPath] = {"NetworkBackupsetPath", R::G};
    t[EngineCatalogueFile::LocalFolderForDestinationDrive] = {"LocalFolderForDestinationDrive", R::I};
    return t;
}

constexpr auto kCatalogue = catalogue();

QString format(const QString &value, const QVariantList &arguments)
{
    return ZPLoggerSupport::stringWithFormat(value, arguments);
}

} // namespace

QString EngineSupportFileManager::pathForAccountFile(const QString &account, const QString &profile,
                                                     int number)
{
    EngineSupportFileManager files;
    files.setUserName(account);
    files.setQuarvelUserName(account);
    files.setProfileName(profile);
    return files.pathForApplicationFile(number);
}

QString EngineSupportFileManager::pathForApplicationFile(int number) const
{
    if (unsigned(number) > unsigned(kLastNumber) || kCatalogue[number].rule == Rule::None)
        return QStringLiteral("");
    const QString key = QString::fromLatin1(kCatalogue[number].key);
    const QString path = [&]() -> QString {
        const Entry &entry = kCatalogue[number];
        const QString v = ZPLocalizedString(QString::fromLatin1(entry.key));
        QString h;
        QString n;
        QString d;
        {
            std::lock_guard lock(mMutex);
            h = mHomeDirectory;
            n = gQuarvelUserName;
            d = gDestinationDrive;
        }
        const QString placeholder = QStringLiteral("%@");
        // A value that starts in the profile's home needs one: without it the path would start at "/"
        // (or in the working folder), a place of the whole machine, so there is none.
        if (v.startsWith(placeholder) && !h.startsWith(QLatin1Char('/')) &&
            (entry.rule == Rule::A || entry.rule == Rule::B || entry.rule == Rule::G ||
             entry.rule == Rule::H || entry.rule == Rule::J))
            return QStringLiteral("");
        switch (entry.rule) {
        case Rule::A:
            return StandardPath::expandTilde(format(v, {h}));
        case Rule::B:
            return StandardPath::standardize(format(v, {h}));
        case Rule::C:
            return StandardPath::standardize(v);
        case Rule::D:
            return StandardPath::expandTilde(v);
        case Rule::E:
            return StandardPath::standardize(format(v, {n}));
        case Rule::F:
            return StandardPath::expandTilde(format(v, {n}));
        case Rule::G:
            return StandardPath::standardize(format(v, {h, n}));
        case Rule::H:
            return StandardPath::expandTilde(format(v, {h, n}));
        case Rule::I:
            return StandardPath::expandTilde(format(v, {d, n}));
        case Rule::J:
            return StandardPath::standardize(format(v, {h, placeholder}));
        case Rule::K:
            return StandardPath::standardize(format(v, {n, QStringLiteral("%d")}));
        case Rule::L:
            return StandardPath::expandTilde(format(v, {placeholder, n}));
        case Rule::None:
            break;
        }
        return QStringLiteral("");
    }();
    return PathSetting::placedOrEmpty(path, key, ZPLocalizedString(key));
}

void EngineSupportFileManager::setQuarvelUserName(const QString &name)
{
    if (name.isNull())
        return;
    std::lock_guard lock(mMutex);
    gQuarvelUserName = name;
    guserName = name;
}

QString EngineSupportFileManager::quarvelUserName() const
{
    std::lock_guard lock(mMutex);
    return gQuarvelUserName;
}

void EngineSupportFileManager::setUserName(const QString &name)
{
    if (name.isNull())
        return;
    std::lock_guard lock(mMutex);
    guserName = name;
}

void EngineSupportFileManager::setProfileName(const QString &profile)
{
    QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (home.isEmpty()) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Could not fetch home directory for profile %1").arg(profile), false);
        home = profile.isNull() ? QStringLiteral("") : profile;
    }
    std::lock_guard lock(mMutex);
    mProfile = profile.isNull() ? QStringLiteral("") : profile;
    mHomeDirectory = home;
    mKnown.reset();
}

void EngineSupportFileManager::setKnownProfile(const ProfileFiles::KnownProfile &known)
{
    if (known.home.isEmpty()) {
        setProfileName(known.profile);
        return;
    }
    std::lock_guard lock(mMutex);
    mProfile = known.profile.isNull() ? QStringLiteral("") : known.profile;
    mHomeDirectory = known.home;
    mKnown = known;
}

QString EngineSupportFileManager::profile() const
{
    std::lock_guard lock(mMutex);
    return mProfile;
}

QString EngineSupportFileManager::homeDirectory() const
{
    std::lock_guard lock(mMutex);
    return mHomeDirectory;
}

void EngineSupportFileManager::setDestinationDrive(const QString &drive, bool *)
{
    if (drive.isNull())
        return;
    std::lock_guard lock(mMutex);
    gDestinationDrive = drive;
}

QString EngineSupportFileManager::destinationDrive() const
{
    std::lock_guard lock(mMutex);
    return gDestinationDrive;
}


QVariant EngineSupportFileManager::readPropertyList(int number) const
{
    const QString path = pathForApplicationFile(number);
    if (path.isEmpty())
        return {};
    std::optional<ProfileFiles::KnownProfile> known;
    {
        std::lock_guard lock(mMutex);
        known = mKnown;
    }
    return known ? ProfileFiles::readPropertyList(path, *known)
                 : ProfileFiles::readPropertyList(path, profile());
}

QVariant EngineSupportFileManager::loginDetailForKey(const QString &key) const
{
    const QVariant value = readPropertyList(52).toMap().value(key);
    return value.isValid() ? value : QVariant(QStringLiteral(""));
}

} // namespace engine
