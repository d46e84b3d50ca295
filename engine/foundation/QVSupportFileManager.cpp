#include "foundation/QVSupportFileManager.h"

#include "foundation/ProfileFiles.h"
#include "platform/PathSetting.h"
#include "platform/StandardPath.h"
#include "platform/SystemLocations.h"
#include "logging/ZPBackupProgressLogger.h"
#include "platform/ZPLocalizedString.h"
#include "logging/ZPLoggerSupport.h"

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
    t[0] = {"ApplicationUserDefault", R::A};
    t[1] = {"RestoreSetSizePathTS", R::G};
    t[2] = {"RestoresetPathTS", R::G};
    t[3] = {"RestoresetPathSnapShot", R::G};
    t[4] = {"ApplicationPreferenceFile", R::A};
    t[5] = {"MonitorUserDefaultsFile", R::B};
    t[6] = {"DestinationDrivePermissionCheck", R::G};
    t[7] = {"DestinationDrivePath", R::G};
    t[8] = {"WifrOdovuPath", R::C};
    t[9] = {"ApplicationRootFolderPath", R::D};
    t[10] = {"ApplicationUserFolderPath", R::C};
    t[11] = {"UserStatusForDedup", R::G};
    t[12] = {"DeamonPreferencePath", R::D};
    t[13] = {"ShortcutPreferencePath", R::C};
    t[14] = {"ShortcutPath", R::C};
    t[15] = {"SourceAFilePath", R::E};
    t[16] = {"SourceBFilePath", R::E};
    t[17] = {"Engine1ErrorPath", R::E};
    t[18] = {"Engine2ErrorPath", R::E};
    t[19] = {"NodeChecklistPath", R::F};
    t[20] = {"BackupsetPath", R::G};
    t[21] = {"LocalBackupsetPath", R::G};
    t[22] = {"TempLocalBackupsetPath", R::G};
    t[23] = {"ApplicationStatusPath", R::D};
    t[24] = {"ApplicationFolderName", R::D};
    t[25] = {"MultiplePCStateFilePath", R::D};
    t[26] = {"InteractiveTraceFilePath", R::D};
    t[27] = {"AppInterfaceTraceFilePath", R::D};
    t[28] = {"MonitorTraceFilePath", R::D};
    t[29] = {"DaemonTraceFilePath", R::D};
    t[30] = {"DeduplicationTraceFilePath", R::D};
    t[31] = {"RemoteTraceFile", R::D};
    t[32] = {"ScheduleTraceFilePath", R::D};
    t[33] = {"OperationTraceFilePath", R::D};
    t[34] = {"InteractiveSessionLog", R::D};
    t[35] = {"ScheduledBackupLog", R::D};
    t[36] = {"UserDetailsPath", R::G};
    t[37] = {"UserInfoPath", R::G};
    t[38] = {"LoginDetailsFilePath", R::J};
    t[39] = {"SyncDetailsFilePath", R::G};
    t[40] = {"LogsFolderPath", R::D};
    t[41] = {"SessionLogsFolderPath", R::B};
    t[42] = {"SessionLogsNewFolderPath", R::B};
    t[43] = {"InteractiveBackupFolderPath", R::G};
    t[44] = {"InteractiveBackupProgressFilePath", R::K};
    t[45] = {"InteractiveBackupRequestListA", R::E};
    t[46] = {"InteractiveBackupRequestListB", R::E};
    t[47] = {"InteractiveBackupRequestIncrementListA", R::E};
    t[48] = {"InteractiveBackupRequestIncrementListB", R::E};
    t[49] = {"InteractiveBackupRequestSizeA", R::E};
    t[50] = {"InteractiveBackupRequestSizeB", R::E};
    t[51] = {"LoginCheckilePath", R::E};
    t[52] = {"LastUserLoginDetailsFilePath", R::C};
    t[53] = {"ThinClientFilePath", R::D};
    t[54] = {"LastSyncUserLoginDetailsFilePath", R::C};
    t[55] = {"SyncFolderReference", R::C};
    t[56] = {"SyncUnlinkFilePath", R::C};
    t[57] = {"SyncEnableStateFilePath", R::C};
    t[58] = {"UserFolder", R::G};
    t[59] = {"RootUserFolder", R::F};
    t[60] = {"LoginInfo", R::C};
    t[61] = {"STunnelRelativePath", R::D};
    t[62] = {"STunnelPath", R::C};
    t[63] = {"STunnelConfName", R::B};
    t[64] = {"SchedulerSTunnelPath", R::D};
    t[65] = {"STunnelPIDName", R::B};
    t[66] = {"BandwidthThrottleFilePath", R::E};
    t[67] = {"BandwidthThrottleFilePathForVorn", R::G};
    t[68] = {"SchedulerSettingsFile", R::D};
    t[69] = {"SchedulerState", R::D};
    t[70] = {"SchedulerSTunnelConfName", R::D};
    t[71] = {"SchedulerSTunnelPIDName", R::D};
    t[72] = {"RemoteEnumerationFileListPath", R::C};
    t[73] = {"LDBFolder", R::F};
    t[74] = {"LDBDetailsFilePath", R::F};
    t[75] = {"LDBTempFolderPath", R::F};
    t[76] = {"BGFilePath", R::C};
    t[77] = {"LDBLocalFolder", R::I};
    t[78] = {"WifiLDBLocalFolder", R::I};
    t[79] = {"LDBDetailsLocalFilePath", R::F};
    t[80] = {"LDBTempLocalFolderPath", R::F};
    t[81] = {"BGLocalFilePath", R::C};
    t[82] = {"BackupsetSizePath", R::G};
    t[83] = {"LocalBackupsetSizePath", R::G};
    t[84] = {"RestoreSetSizePath", R::G};
    t[85] = {"RestoresetSizePathSnapShot", R::G};
    t[86] = {"BackupsetSizeFlagPath", R::E};
    t[87] = {"LocalBackupsetSizeFlagPath", R::E};
    t[88] = {"SyncErrorFile", R::E};
    t[89] = {"SyncCommandOutput", R::E};
    t[90] = {"TempFile", R::E};
    t[91] = {"TempFileOne", R::E};
    t[94] = {"ProxySetting", R::C};
    t[95] = {"LoggedInUserNamesListPath", R::D};
    t[96] = {"EncryptionKeyPath", R::E};
    t[97] = {"DefaultKeyPath", R::E};
    t[98] = {"TempEncryptionKeyPath", R::E};
    t[99] = {"DecryptionKeyPath", R::E};
    t[100] = {"VornUserDetails", R::G};
    t[101] = {"RSyncCancelFilePath", R::C};
    t[102] = {"WebManagementLogFilePath", R::D};
    t[103] = {"SelectiveSyncFilePath", R::E};
    t[104] = {"SyncDaemonTraceLogFilePath", R::D};
    t[105] = {"ApplicationBandwidthThrottleForRestore", R::F};
    t[106] = {"EncPrefKeyPath", R::C};
    t[107] = {"EncKeyPath", R::G};
    t[108] = {"CDPFilePath", R::G};
    t[109] = {"LocalDriveUsedSpace", R::H};
    t[110] = {"MonitorPreferenceFile", R::A};
    t[111] = {"RestoresetPath", R::G};
    t[112] = {"LocalRestoresetPath", R::G};
    t[113] = {"DrivePermissions", R::G};
    t[114] = {"LocalRestoreSetSizePath", R::G};
    t[115] = {"DatabaseReIndexingStatusPath", R::D};
    t[116] = {"BackupFailCountFilePath", R::G};
    t[117] = {"DeviceInfoPath", R::F};
    t[118] = {"RootDeviceInfoPath", R::D};
    t[119] = {"DBPathXMLFilePath", R::L};
    t[120] = {"NetworkBackupsetPath", R::G};
    t[121] = {"LocalFolderForDestinationDrive", R::I};
    return t;
}

constexpr auto kCatalogue = catalogue();

QString format(const QString &value, const QVariantList &arguments)
{
    return ZPLoggerSupport::stringWithFormat(value, arguments);
}

} // namespace

QString QVSupportFileManager::pathForAccountFile(const QString &account, const QString &profile, int number)
{
    QVSupportFileManager files;
    files.setUserName(account);
    files.setQuarvelUserName(account);
    files.setProfileName(profile);
    return files.pathForApplicationFile(number);
}

QString QVSupportFileManager::pathForApplicationFile(int number) const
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
            (entry.rule == Rule::A || entry.rule == Rule::B || entry.rule == Rule::G || entry.rule == Rule::H ||
             entry.rule == Rule::J))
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

void QVSupportFileManager::setProfileName(const QString &profile)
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
}

QString QVSupportFileManager::profile() const
{
    std::lock_guard lock(mMutex);
    return mProfile;
}

QString QVSupportFileManager::homeDirectory() const
{
    std::lock_guard lock(mMutex);
    return mHomeDirectory;
}

void QVSupportFileManager::setDestinationDrive(const QString &drive, bool *)
{
    if (drive.isNull())
        return;
    std::lock_guard lock(mMutex);
    gDestinationDrive = drive;
}

QString QVSupportFileManager::destinationDrive() const
{
    std::lock_guard lock(mMutex);
    return gDestinationDrive;
}

QString QVSupportFileManager::applicationName() const
{
    return ZPLocalizedString(QStringLiteral("ApplicationFullName"));
}

bool QVSupportFileManager::isQuarvelApplication() const
{
    return true;
}

QVariant QVSupportFileManager::readPropertyList(int number) const
{
    const QString path = pathForApplicationFile(number);
    return path.isEmpty() ? QVariant() : ProfileFiles::readPropertyList(path, profile());
}

QVariant QVSupportFileManager::loginDetailForKey(const QString &key) const
{
    const QVariant value = readPropertyList(52).toMap().value(key);
    return value.isValid() ? value : QVariant(QStringLiteral(""));
}

} // namespace engine
