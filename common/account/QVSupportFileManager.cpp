#include "account/QVSupportFileManager.h"

#include "platform/PropertyList.h"
#include "platform/PathSetting.h"
#include "platform/StandardPath.h"
#include "platform/ZPLocalizedString.h"
#include "logging/ZPLoggerSupport.h"
#include "account/User.h"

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
    t[0] = {"RestoresetPathTS", R::A};
    t[1] = {"RestoresetPathSnapShot", R::A};
    t[2] = {"RestoreSetSizePathTS", R::A};
    t[3] = {"RestoreSetSizePathSnapShot", R::A};
    t[4] = {"DestinationDrivePermissionCheck", R::A};
    t[5] = {"UserStatusForDedup", R::A};
    t[6] = {"DestinationDrivePath", R::A};
    t[7] = {"LocalRestoreDestinationDrivePath", R::A};
    t[8] = {"DeduplicationTraceFilePath", R::D};
    t[9] = {"WifrOdovuPath", R::C};
    t[10] = {"ApplicationRootFolderPath", R::D};
    t[11] = {"ApplicationUserFolderPath", R::C};
    t[12] = {"DeamonPreferencePath", R::D};
    t[13] = {"ShortcutPreferencePath", R::C};
    t[14] = {"ShortcutPath", R::C};
    t[15] = {"SourceAFilePath", R::A};
    t[16] = {"SourceBFilePath", R::A};
    t[17] = {"Engine1ErrorPath", R::A};
    t[18] = {"Engine2ErrorPath", R::A};
    t[19] = {"NodeChecklistPath", R::B};
    t[20] = {"BackupsetPath", R::A};
    t[21] = {"networkDriveBackupSetPath", R::A};
    t[22] = {"LocalBackupsetPath", R::A};
    t[23] = {"TempLocalBackupsetPath", R::A};
    t[24] = {"ApplicationStatusPath", R::D};
    t[25] = {"MultiplePCStateFilePath", R::D};
    t[26] = {"InteractiveTraceFilePath", R::D};
    t[27] = {"OperationTraceFilePath", R::D};
    t[28] = {"AppInterfaceTraceFilePath", R::D};
    t[29] = {"MonitorTraceFilePath", R::D};
    t[30] = {"DaemonTraceFilePath", R::D};
    t[31] = {"ScheduleTraceFilePath", R::D};
    t[32] = {"InteractiveSessionLog", R::D};
    t[33] = {"ScheduledBackupLog", R::D};
    t[34] = {"UserDetailsPath", R::B};
    t[35] = {"UserInfoPath", R::B};
    t[36] = {"LoginDetailsFilePath", R::A};
    t[37] = {"ThinClientFilePath", R::D};
    t[38] = {"SyncDetailsFilePath", R::A};
    t[39] = {"InProcessState", R::A};
    t[40] = {"LogsFolderPath", R::D};
    t[41] = {"SessionLogsFolderPath", R::C};
    t[42] = {"SessionLogsNewFolderPath", R::C};
    t[43] = {"InteractiveBackupFolderPath", R::A};
    t[44] = {"InteractiveBackupProgressFilePath", R::F};
    t[45] = {"InteractiveBackupRequestListA", R::A};
    t[46] = {"InteractiveBackupRequestListB", R::A};
    t[47] = {"InteractiveBackupRequestIncrementListA", R::A};
    t[48] = {"InteractiveBackupRequestIncrementListB", R::A};
    t[49] = {"InteractiveBackupRequestSizeA", R::A};
    t[50] = {"InteractiveBackupRequestSizeB", R::A};
    t[51] = {"LoginCheckilePath", R::A};
    t[52] = {"LastUserLoginDetailsFilePath", R::C};
    t[53] = {"LastSyncUserLoginDetailsFilePath", R::C};
    t[54] = {"SyncFolderReference", R::C};
    t[55] = {"SyncUnlinkFilePath", R::C};
    t[56] = {"SyncEnableStateFilePath", R::C};
    t[57] = {"UserFolder", R::A};
    t[58] = {"RootUserFolder", R::B};
    t[59] = {"LoginInfo", R::C};
    t[60] = {"STunnelRelativePath", R::D};
    t[61] = {"STunnelPath", R::C};
    t[62] = {"STunnelConfName", R::C};
    t[63] = {"STunnelPIDName", R::C};
    t[64] = {"BandwidthThrottleFilePath", R::A};
    t[65] = {"BandwidthThrottleFilePathForVorn", R::A};
    t[66] = {"SchedulerSettingsFile", R::D};
    t[67] = {"SchedulerState", R::D};
    t[68] = {"MachineAdoptStatus", R::B};
    t[69] = {"RemoteEnumerationFileListPath", R::C};
    t[70] = {"LDBFolder", R::B};
    t[71] = {"LDBDetailsFilePath", R::B};
    t[72] = {"LDBTempFolderPath", R::B};
    t[73] = {"BGFilePath", R::C};
    t[74] = {"LDBLocalFolder", R::GDestination};
    t[75] = {"LDBLocalFolder", R::GRestore};
    t[76] = {"WifiLDBLocalFolder", R::GDestination};
    t[77] = {"LDBDetailsLocalFilePath", R::B};
    t[78] = {"LDBTempLocalFolderPath", R::B};
    t[79] = {"BGLocalFilePath", R::C};
    t[80] = {"BackupsetSizePath", R::A};
    t[81] = {"networkDriveSizePath", R::A};
    t[82] = {"DedupBackupsetSize", R::A};
    t[83] = {"DedupBackupsetOrder", R::A};
    t[84] = {"OldBackupsetSize", R::A};
    t[85] = {"OldBackupsetOrder", R::A};
    t[86] = {"LocalBackupsetSizePath", R::A};
    t[87] = {"RestoreSetSizePath", R::A};
    t[88] = {"BackupsetSizeFlagPath", R::A};
    t[89] = {"LocalBackupsetSizeFlagPath", R::A};
    t[90] = {"DrivePermissions", R::B};
    t[91] = {"LocalDriveUsedSpace", R::B};
    t[92] = {"SyncErrorFile", R::A};
    t[93] = {"SyncCommandOutput", R::A};
    t[94] = {"TempFile", R::A};
    t[95] = {"TempFileOne", R::A};
    t[98] = {"ProxySetting", R::C};
    t[99] = {"LoggedInUserNamesListPath", R::D};
    t[100] = {"EncryptionKeyPath", R::A};
    t[101] = {"DefaultKeyPath", R::A};
    t[102] = {"TempEncryptionKeyPath", R::A};
    t[103] = {"DecryptionKeyPath", R::A};
    t[104] = {"VornUserDetails", R::A};
    t[105] = {"RSyncCancelFilePath", R::C};
    t[106] = {"WebManagementLogFilePath", R::D};
    t[107] = {"SelectiveSyncFilePath", R::A};
    t[108] = {"SyncDaemonTraceLogFilePath", R::D};
    t[109] = {"ApplicationBandwidthThrottleForRestore", R::B};
    t[110] = {"EncPrefKeyPath", R::C};
    t[111] = {"EncKeyPath", R::A};
    t[112] = {"CDPFilePath", R::B};
    t[113] = {"MonitorPreferenceFile", R::C};
    t[114] = {"RestoresetPath", R::A};
    t[115] = {"LocalRestoresetPath", R::A};
    t[116] = {"LocalRestoreSetSizePath", R::A};
    t[117] = {"DatabaseReIndexingStatusPath", R::D};
    t[118] = {"AppDefaultSettings", R::C};
    t[119] = {"lockDetailsPath", R::A};
    t[120] = {"EnumerationVerifySelectionSettings", R::E};
    t[121] = {"ExpendCollapse", R::E};
    t[122] = {"DeviceInfoPath", R::B};
    t[123] = {"RootDeviceInfoPath", R::D};
    t[124] = {"ArchiveCleanupRecreateDBDetails", R::A};
    t[125] = {"PermissionDeniedFilePath", R::A};
    t[126] = {"SyncFirstTimeUsageDetails", R::A};
    t[127] = {"NewOnlineBackupsetSizePath", R::A};
    t[128] = {"NewLocalBackupsetSizePath", R::A};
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

QString QVSupportFileManager::applicationName() const
{
    return ZPLocalizedString(QStringLiteral("ApplicationFullName"));
}

bool QVSupportFileManager::isQuarvelApplication() const
{
    return true;
}

QVariant QVSupportFileManager::loginDetailForKey(const QString &key) const
{
    const QVariant value = PropertyList::readDictionary(pathForApplicationFile(52)).value(key);
    return value.isValid() ? value : QVariant(QStringLiteral(""));
}
