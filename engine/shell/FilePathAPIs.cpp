#include "shell/FilePathAPIs.h"

#include "platform/PathSetting.h"
#include "platform/StandardPath.h"
#include "platform/SystemLocations.h"
#include "platform/ZPLocalizedString.h"

#include <QStringList>

#include <array>

namespace {

// How a code's value is filled: H the console user's home folder, A the current account.
enum class Kind : char {
    None,
    Value,          // as it stands
    Home,           // H
    HomeAccount,    // H, A
    HomeAccountStd, // H, A; standardised
    Account,        // A
    AccountStd,     // A; standardised
    Kept,           // "%@" kept
    HomeKept,       // H, "%@" kept
    AccountKeptLd,  // A, "%ld" kept
};

struct Entry {
    const char *key = nullptr;
    Kind kind = Kind::None;
};

constexpr int kLastCode = 117;

constexpr std::array<Entry, kLastCode + 1> table()
{
    std::array<Entry, kLastCode + 1> t{};
    using K = Kind;
    t[0] = {"RemoteTraceFile", K::Value};
    t[1] = {"ApplicationUserDefault", K::Home};
    t[2] = {"ApplicationRootFolderPath", K::Value};
    t[3] = {"ApplicationUserFolderPath", K::Home};
    t[4] = {"DeamonPreferencePath", K::Value};
    t[5] = {"ApplicationPreferenceFile", K::Home};
    t[6] = {"ShortcutPreferencePath", K::Home};
    t[7] = {"ShortcutPath", K::Home};
    t[8] = {"UserStatusForDedup", K::HomeAccountStd};
    t[9] = {"SourceAFilePath", K::HomeAccount};
    t[10] = {"SourceBFilePath", K::HomeAccount};
    t[11] = {"Engine1ErrorPath", K::HomeAccount};
    t[12] = {"Engine2ErrorPath", K::HomeAccount};
    t[13] = {"SchedulerSourceAFilePath", K::Account};
    t[14] = {"SchedulerSourceBFilePath", K::Account};
    t[15] = {"SchedulerEngine1ErrorPath", K::Account};
    t[16] = {"SchedulerEngine2ErrorPath", K::Account};
    t[17] = {"NodeChecklistPath", K::HomeAccount};
    t[18] = {"BackupsetPath", K::HomeAccount};
    t[19] = {"RestoresetPath", K::HomeAccount};
    t[20] = {"ApplicationStatusPath", K::Value};
    t[21] = {"MultiplePCStateFilePath", K::Value};
    t[22] = {"InteractiveTraceFilePath", K::Value};
    t[23] = {"OperationTraceFilePath", K::Value};
    t[24] = {"AppInterfaceTraceFilePath", K::Value};
    t[25] = {"ScheduleTraceFilePath", K::Value};
    t[26] = {"MonitorTraceFilePath", K::Value};
    t[27] = {"DaemonTraceFilePath", K::Value};
    t[28] = {"DeduplicationTraceFilePath", K::Value};
    t[29] = {"OldDeduplicationTraceFilePath", K::Value};
    t[30] = {"InteractiveSessionLog", K::Value};
    t[31] = {"ScheduledBackupLog", K::Value};
    t[32] = {"UserDetailsPath", K::HomeKept};
    t[33] = {"LoginDetailsFilePath", K::HomeKept};
    t[34] = {"LastUserLoginDetailsFilePath", K::Home};
    t[35] = {"ThinClientFilePath", K::Value};
    t[36] = {"EnumerationVerifySelectionSettings", K::Home};
    t[37] = {"BandwidthThrottleFilePath", K::Account};
    t[38] = {"BandwidthThrottleFilePathForVorn", K::HomeAccountStd};
    t[39] = {"SchedulerBandwidthThrottleFilePath", K::Account};
    t[40] = {"LogsFolderPath", K::Value};
    t[41] = {"SessionLogsFolderPath", K::Home};
    t[42] = {"SessionLogsNewFolderPath", K::Home};
    t[43] = {"InteractiveBackupFolderPath", K::Account};
    t[44] = {"InteractiveBackupProgressFilePath", K::Account};
    t[45] = {"InteractiveBackupRequestListA", K::Account};
    t[46] = {"InteractiveBackupRequestListB", K::Account};
    t[47] = {"InteractiveBackupRequestIncrementListA", K::Account};
    t[48] = {"InteractiveBackupRequestIncrementListB", K::Account};
    t[49] = {"InteractiveBackupRequestSizeA", K::Account};
    t[50] = {"InteractiveBackupRequestSizeB", K::Account};
    t[51] = {"ScheduleBackupRequestListA", K::Account};
    t[52] = {"ScheduleBackupRequestListB", K::Account};
    t[53] = {"ScheduleBackupRequestIncrementListA", K::Account};
    t[54] = {"ScheduleBackupRequestIncrementListB", K::Account};
    t[55] = {"ScheduleBackupRequestSizeA", K::Account};
    t[56] = {"ScheduleBackupRequestSizeB", K::Account};
    t[57] = {"LoginCheckilePath", K::HomeAccount};
    t[59] = {"UserFolder", K::HomeAccountStd};
    t[60] = {"RootUserFolder", K::Account};
    t[61] = {"LoginInfo", K::Home};
    t[62] = {"SchedulerLoginInfo", K::Value};
    t[63] = {"SchedulerProgress", K::Value};
    t[64] = {"UninstallPath", K::Value};
    t[65] = {"STunnelRelativePath", K::Value};
    t[66] = {"STunnelPath", K::Home};
    t[67] = {"STunnelConfName", K::Home};
    t[68] = {"STunnelPIDName", K::Home};
    t[69] = {"SchedulerSTunnelRelativePath", K::Value};
    t[70] = {"SchedulerSTunnelPath", K::Value};
    t[71] = {"SchedulerSTunnelConfName", K::Value};
    t[72] = {"SchedulerSTunnelPIDName", K::Value};
    t[73] = {"ScheduleBackupFolderPath", K::Account};
    t[74] = {"ScheduleBackupProgressFilePath", K::AccountKeptLd};
    t[75] = {"ScheduleBackupProgressFilePath_ForLessThan3MB", K::AccountKeptLd};
    t[76] = {"SchedulerSettingsFile", K::Value};
    t[77] = {"SchedulerState", K::Value};
    t[78] = {"LDBFolder", K::Value};
    t[79] = {"LDBLocalFolder", K::Value};
    t[80] = {"LDBDetailsFilePath", K::Kept};
    t[81] = {"LDBTempFolderPath", K::Account};
    t[82] = {"BGFilePath", K::Value};
    t[83] = {"BGLocalFilePath", K::Value};
    t[84] = {"LDBMergeFolderPath", K::Value};
    t[85] = {"LDBListingFolder", K::Value};
    t[86] = {"LDBSearchMergeFolder", K::Value};
    t[87] = {"SyncErrorFile", K::HomeAccount};
    t[88] = {"LogoutStatePath", K::Value};
    t[89] = {"BackupFailCountFilePath", K::HomeKept};
    t[90] = {"MonitorExecPath", K::Value};
    t[91] = {"MonitorExecName", K::Value};
    t[92] = {"LogoutCommandOutputFilePath", K::Value};
    t[93] = {"TempdFile", K::Account};
    t[94] = {"TempdFileOne", K::Account};
    t[95] = {"ApplicationStatus", K::Value};
    t[96] = {"ApplicationFolderName", K::Value};
    t[97] = {"ProxySetting", K::Value};
    t[98] = {"RSyncCancelFilePath", K::Value};
    t[99] = {"LDBError", K::Kept};
    t[100] = {"LDBSource", K::Kept};
    t[101] = {"LDBDestination", K::Kept};
    t[102] = {"LDBRSyncCancelPath", K::Value};
    t[103] = {"LDBListingSSLConfFile", K::Value};
    t[104] = {"LDBListingSSLPIDFile", K::Value};
    t[105] = {"LoggedInUserNamesListPath", K::Value};
    t[106] = {"EncryptionKeyPath", K::AccountStd};
    t[107] = {"DefaultKeyPath", K::AccountStd};
    t[108] = {"TempEncryptionKeyPath", K::AccountStd};
    t[109] = {"DecryptionKeyPath", K::AccountStd};
    t[110] = {"VornUserDetails", K::HomeAccountStd};
    t[111] = {"EncKeyPath", K::HomeAccountStd};
    t[112] = {"CDPTempFile", K::Account};
    t[113] = {"CDPFilePath", K::HomeAccount};
    t[114] = {"LastSyncUserLoginDetailsFilePath", K::Home};
    t[115] = {"UserInfoPath", K::HomeAccountStd};
    t[116] = {"DeviceInfoPath", K::Account};
    t[117] = {"RootDeviceInfoPath", K::Value};
    return t;
}

constexpr auto kTable = table();

bool takesHome(Kind kind)
{
    return kind == Kind::Home || kind == Kind::HomeAccount || kind == Kind::HomeAccountStd ||
           kind == Kind::HomeKept;
}

bool takesAccount(Kind kind)
{
    return kind == Kind::HomeAccount || kind == Kind::HomeAccountStd || kind == Kind::Account ||
           kind == Kind::AccountStd || kind == Kind::AccountKeptLd;
}

bool isStandardised(Kind kind)
{
    return kind == Kind::HomeAccountStd || kind == Kind::AccountStd;
}

// The length of the placeholder at `at` ("%@", "%d", "%ld", "%lld", "%u", "%lu"...), else 0.
qsizetype placeholderLength(const QString &text, qsizetype at)
{
    if (at + 1 >= text.size() || text.at(at) != QLatin1Char('%'))
        return 0;
    if (text.at(at + 1) == QLatin1Char('@'))
        return 2;
    qsizetype i = at + 1;
    while (i < text.size() && text.at(i) == QLatin1Char('l'))
        ++i;
    if (i < text.size() && (text.at(i) == QLatin1Char('d') || text.at(i) == QLatin1Char('u')))
        return i - at + 1;
    return 0;
}

int placeholderCount(const QString &text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%'))
            continue;
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('%')) {
            ++i;
            continue;
        }
        if (const qsizetype length = placeholderLength(text, i)) {
            ++count;
            i += length - 1;
        }
    }
    return count;
}

// Fills the placeholders in order; "%%" gives "%", and placeholders beyond the arguments stay.
QString fill(const QString &format, const QStringList &arguments)
{
    QString result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            result += c;
            continue;
        }
        if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('%')) {
            result += c;
            ++i;
            continue;
        }
        const qsizetype length = placeholderLength(format, i);
        if (length == 0) {
            result += c;
            continue;
        }
        result += next < arguments.size() ? arguments.at(next++) : format.mid(i, length);
        i += length - 1;
    }
    return result;
}

bool startsWithTilde(const QString &text)
{
    return text == QLatin1String("~") || text.startsWith(QLatin1String("~/"));
}

QString consoleHome(const ApplicationFileUsers &controller)
{
    return SystemLocations::homeDirectoryForProfile(controller.applicationFileConsoleUser());
}

// A value that still begins with "~" names the console user's file: the engine has no home of its
// own, and "~" left as it is would be a folder of that name below the working folder.
QString expandedTilde(const ApplicationFileUsers &controller, const QString &path)
{
    if (!startsWithTilde(path))
        return path;
    const QString home = consoleHome(controller);
    return home.isEmpty() ? QStringLiteral("") : home + path.mid(1);
}

QString resolve(const ApplicationFileUsers &controller, const Entry &entry)
{
    const QString key = QString::fromLatin1(entry.key);
    const QString value = ZPLocalizedString(key);
    // A missing setting comes back as its key: a bare name that would be read below the working folder.
    if (value == key)
        return PathSetting::placedOrEmpty(value, key, value);
    if (entry.kind == Kind::Value)
        return expandedTilde(controller, value);

    QStringList arguments;
    if (takesAccount(entry.kind)) {
        const QString account = controller.applicationFileAccount();
        if (account.isEmpty())
            return QStringLiteral("");
        arguments << account;
    }
    if (entry.kind == Kind::Kept || entry.kind == Kind::HomeKept)
        arguments << QStringLiteral("%@");
    if (entry.kind == Kind::AccountKeptLd)
        arguments << QStringLiteral("%ld");

    const bool leadingSlot = value.startsWith(QLatin1String("%@"));
    const bool homeIntoSlot =
        leadingSlot && (takesHome(entry.kind) || placeholderCount(value) > arguments.size());
    const bool homeForTilde = !leadingSlot && takesHome(entry.kind) && startsWithTilde(value);
    QString home;
    if (homeIntoSlot || homeForTilde) {
        home = consoleHome(controller);
        if (home.isEmpty())
            return QStringLiteral("");
    }
    if (homeIntoSlot)
        arguments.prepend(home);

    QString path = fill(value, arguments);
    if (homeForTilde)
        path = home + path.mid(1);
    else
        path = expandedTilde(controller, path);
    if (path.isEmpty())
        return QStringLiteral("");
    return isStandardised(entry.kind) ? StandardPath::standardize(path) : path;
}

} // namespace

QString pathForApplicationFile(const ApplicationFileUsers &controller, int code)
{
    if (unsigned(code) > unsigned(kLastCode) || kTable[code].kind == Kind::None)
        return {};
    return resolve(controller, kTable[code]);
}

QString pathForApplicationFileConsoleUser(const ApplicationFileUsers &, int code, const QString &consoleUser)
{
    if (code != 1)
        return {};
    const QString home = SystemLocations::homeDirectoryForProfile(consoleUser);
    if (home.isEmpty())
        return QStringLiteral("");
    return fill(ZPLocalizedString(QString::fromLatin1(kTable[1].key)), {home});
}

QString applicationName(const ApplicationFileUsers &)
{
    return ZPLocalizedString(QStringLiteral("ApplicationName"));
}

bool isQuarvelApplication(const ApplicationFileUsers &)
{
    return true;
}

int applicationFileCode(const QString &key)
{
    for (int code = 0; code <= kLastCode; ++code)
        if (kTable[code].key && key == QLatin1String(kTable[code].key))
            return code;
    return -1;
}
