#include "engine/shell/FilePathAPIs.h"

#include "common/platform/PathSetting.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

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
    t[EngineFile::RemoteTraceFile] = {"RemoteTraceFile", K::Value};
    t[EngineFile::ApplicationUserDefault] = {"ApplicationUserDefault", K::Home};
    t[EngineFile::ApplicationRootFolderPath] = {"ApplicationRootFolderPath", K::Value};
    t[EngineFile::ApplicationUserFolderPath] = {"ApplicationUserFolderPath", K::Home};
    t[EngineFile::DeamonPreferencePath] = {"DeamonPreferencePath", K::Value};
    t[EngineFile::ApplicationPreferenceFile] = {"ApplicationPreferenceFile", K::Home};
    t[EngineFile::ShortcutPreferencePath] = {"ShortcutPreferencePath", K::Home};
    t[EngineFile::ShortcutPath] = {"ShortcutPath", K::Home};
    t[EngineFile::UserStatusForDedup] = {"UserStatusForDedup", K::HomeAccountStd};
    t[EngineFile::SourceAFilePath] = {"SourceAFilePath", K::HomeAccount};
    t[EngineFile::SourceBFilePath] = {"SourceBFilePath", K::HomeAccount};
    t[EngineFile::Engine1ErrorPath] = {"Engine1ErrorPath", K::HomeAccount};
    t[EngineFile::Engine2ErrorPath] = {"Engine2ErrorPath", K::HomeAccount};
    t[EngineFile::SchedulerSourceAFilePath] = {"SchedulerSourceAFilePath", K::Account};
    t[EngineFile::SchedulerSourceBFilePath] = {"SchedulerSourceBFilePath", K::Account};
    t[EngineFile::SchedulerEngine1ErrorPath] = {"SchedulerEngine1ErrorPath", K::Account};
    t[EngineFile::SchedulerEngine2ErrorPath] = {"SchedulerEngine2ErrorPath", K::Account};
    t[EngineFile::NodeChecklistPath] = {"NodeChecklistPath", K::HomeAccount};
    t[EngineFile::BackupsetPath] = {"BackupsetPath", K::HomeAccount};
    t[EngineFile::RestoresetPath] = {"RestoresetPath", K::HomeAccount};
    t[EngineFile::ApplicationStatusPath] = {"ApplicationStatusPath", K::Value};
    t[EngineFile::MultiplePCStateFilePath] = {"MultiplePCStateFilePath", K::Value};
    t[EngineFile::InteractiveTraceFilePath] = {"InteractiveTraceFilePath", K::Value};
    t[EngineFile::OperationTraceFilePath] = {"OperationTraceFilePath", K::Value};
    t[EngineFile::AppInterfaceTraceFilePath] = {"AppInterfaceTraceFilePath", K::Value};
    t[EngineFile::ScheduleTraceFilePath] = {"ScheduleTraceFilePath", K::Value};
    t[EngineFile::MonitorTraceFilePath] = {"MonitorTraceFilePath", K::Value};
    t[EngineFile::DaemonTraceFilePath] = {"DaemonTraceFilePath", K::Value};
    t[EngineFile::DeduplicationTraceFilePath] = {"DeduplicationTraceFilePath", K::Value};
    t[EngineFile::OldDeduplicationTraceFilePath] = {"OldDeduplicationTraceFilePath", K::Value};
    t[EngineFile::InteractiveSessionLog] = {"InteractiveSessionLog", K::Value};
    t[EngineFile::ScheduledBackupLog] = {"ScheduledBackupLog", K::Value};
    t[EngineFile::UserDetailsPath] = {"UserDetailsPath", K::HomeKept};
    t[EngineFile::LoginDetailsFilePath] = {"LoginDetailsFilePath", K::HomeKept};
    t[EngineFile::LastUserLoginDetailsFilePath] = {"LastUserLoginDetailsFilePath", K::Home};
    t[EngineFile::ThinClientFilePath] = {"ThinClientFilePath", K::Value};
    t[EngineFile::EnumerationVerifySelectionSettings] = {"EnumerationVerifySelectionSettings", K::Home};
    t[EngineFile::BandwidthThrottleFilePath] = {"BandwidthThrottleFilePath", K::Account};
    t[EngineFile::BandwidthThrottleFilePathForVorn] = {"BandwidthThrottleFilePathForVorn", K::HomeAccountStd};
    t[EngineFile::SchedulerBandwidthThrottleFilePath] = {"SchedulerBandwidthThrottleFilePath", K::Account};
    t[EngineFile::LogsFolderPath] = {"LogsFolderPath", K::Value};
    t[EngineFile::SessionLogsFolderPath] = {"SessionLogsFolderPath", K::Home};
    t[EngineFile::SessionLogsNewFolderPath] = {"SessionLogsNewFolderPath", K::Home};
    t[EngineFile::InteractiveBackupFolderPath] = {"InteractiveBackupFolderPath", K::Account};
    t[EngineFile::InteractiveBackupProgressFilePath] = {"InteractiveBackupProgressFilePath", K::Account};
    t[EngineFile::InteractiveBackupRequestListA] = {"InteractiveBackupRequestListA", K::Account};
    t[EngineFile::InteractiveBackupRequestListB] = {"InteractiveBackupRequestListB", K::Account};
    t[EngineFile::InteractiveBackupRequestIncrementListA] = {"InteractiveBackupRequestIncrementListA",
                                                             K::Account};
    t[EngineFile::InteractiveBackupRequestIncrementListB] = {"InteractiveBackupRequestIncrementListB",
                                                             K::Account};
    t[EngineFile::InteractiveBackupRequestSizeA] = {"InteractiveBackupRequestSizeA", K::Account};
    t[EngineFile::InteractiveBackupRequestSizeB] = {"InteractiveBackupRequestSizeB", K::Account};
    t[EngineFile::ScheduleBackupRequestListA] = {"ScheduleBackupRequestListA", K::Account};
    t[EngineFile::ScheduleBackupRequestListB] = {"ScheduleBackupRequestListB", K::Account};
    t[EngineFile::ScheduleBackupRequestIncrementListA] = {"ScheduleBackupRequestIncrementListA", K::Account};
    t[EngineFile::ScheduleBackupRequestIncrementListB] = {"ScheduleBackupRequestIncrementListB", K::Account};
    t[EngineFile::ScheduleBackupRequestSizeA] = {"ScheduleBackupRequestSizeA", K::Account};
    t[EngineFile::ScheduleBackupRequestSizeB] = {"ScheduleBackupRequestSizeB", K::Account};
    t[EngineFile::LoginCheckilePath] = {"LoginCheckilePath", K::HomeAccount};
    t[EngineFile::UserFolder] = {"UserFolder", K::HomeAccountStd};
    t[EngineFile::RootUserFolder] = {"RootUserFolder", K::Account};
    t[EngineFile::LoginInfo] = {"LoginInfo", K::Home};
    t[EngineFile::SchedulerLoginInfo] = {"SchedulerLoginInfo", K::Value};
    t[EngineFile::SchedulerProgress] = {"SchedulerProgress", K::Value};
    t[EngineFile::UninstallPath] = {"UninstallPath", K::Value};
    t[EngineFile::STunnelRelativePath] = {"STunnelRelativePath", K::Value};
    t[EngineFile::STunnelPath] = {"STunnelPath", K::Home};
    t[EngineFile::STunnelConfName] = {"STunnelConfName", K::Home};
    t[EngineFile::STunnelPIDName] = {"STunnelPIDName", K::Home};
    t[EngineFile::SchedulerSTunnelRelativePath] = {"SchedulerSTunnelRelativePath", K::Value};
    t[EngineFile::SchedulerSTunnelPath] = {"SchedulerSTunnelPath", K::Value};
    t[EngineFile::SchedulerSTunnelConfName] = {"SchedulerSTunnelConfName", K::Value};
    t[EngineFile::SchedulerSTunnelPIDName] = {"SchedulerSTunnelPIDName", K::Value};
    t[EngineFile::ScheduleBackupFolderPath] = {"ScheduleBackupFolderPath", K::Account};
    t[EngineFile::ScheduleBackupProgressFilePath] = {"ScheduleBackupProgressFilePath", K::AccountKeptLd};
    t[EngineFile::ScheduleBackupProgressFilePath_ForLessThan3MB] = {
        "ScheduleBackupProgressFilePath_ForLessThan3MB", K::AccountKeptLd};
    t[EngineFile::SchedulerSettingsFile] = {"SchedulerSettingsFile", K::Value};
    t[EngineFile::SchedulerState] = {"SchedulerState", K::Value};
    t[EngineFile::LDBFolder] = {"LDBFolder", K::Value};
    t[EngineFile::LDBLocalFolder] = {"LDBLocalFolder", K::Value};
    t[EngineFile::LDBDetailsFilePath] = {"LDBDetailsFilePath", K::Kept};
    t[EngineFile::LDBTempFolderPath] = {"LDBTempFolderPath", K::Account};
    t[EngineFile::BGFilePath] = {"BGFilePath", K::Value};
    t[EngineFile::BGLocalFilePath] = {"BGLocalFilePath", K::Value};
    t[EngineFile::LDBMergeFolderPath] = {"LDBMergeFolderPath", K::Value};
    t[EngineFile::LDBListingFolder] = {"LDBListingFolder", K::Value};
    t[EngineFile::LDBSearchMergeFolder] = {"LDBSearchMergeFolder", K::Value};
    t[EngineFile::SyncErrorFile] = {"SyncErrorFile", K::HomeAccount};
    t[EngineFile::LogoutStatePath] = {"LogoutStatePath", K::Value};
    t[EngineFile::BackupFailCountFilePath] = {"BackupFailCountFilePath", K::HomeKept};
    t[EngineFile::MonitorExecPath] = {"MonitorExecPath", K::Value};
    t[EngineFile::MonitorExecName] = {"MonitorExecName", K::Value};
    t[EngineFile::LogoutCommandOutputFilePath] = {"LogoutCommandOutputFilePath", K::Value};
    t[EngineFile::TempdFile] = {"TempdFile", K::Account};
    t[EngineFile::TempdFileOne] = {"TempdFileOne", K::Account};
    t[EngineFile::ApplicationStatus] = {"ApplicationStatus", K::Value};
    t[EngineFile::ApplicationFolderName] = {"ApplicationFolderName", K::Value};
    t[EngineFile::ProxySetting] = {"ProxySetting", K::Value};
    t[EngineFile::RSyncCancelFilePath] = {"RSyncCancelFilePath", K::Value};
    t[EngineFile::LDBError] = {"LDBError", K::Kept};
    t[EngineFile::LDBSource] = {"LDBSource", K::Kept};
    t[EngineFile::LDBDestination] = {"LDBDestination", K::Kept};
    t[EngineFile::LDBRSyncCancelPath] = {"LDBRSyncCancelPath", K::Value};
    t[EngineFile::LDBListingSSLConfFile] = {"LDBListingSSLConfFile", K::Value};
    t[EngineFile::LDBListingSSLPIDFile] = {"LDBListingSSLPIDFile", K::Value};
    t[EngineFile::LoggedInUserNamesListPath] = {"LoggedInUserNamesListPath", K::Value};
    t[EngineFile::EncryptionKeyPath] = {"EncryptionKeyPath", K::AccountStd};
    t[EngineFile::DefaultKeyPath] = {"DefaultKeyPath", K::AccountStd};
    t[EngineFile::TempEncryptionKeyPath] = {"TempEncryptionKeyPath", K::AccountStd};
    t[EngineFile::DecryptionKeyPath] = {"DecryptionKeyPath", K::AccountStd};
    t[EngineFile::VornUserDetails] = {"VornUserDetails", K::HomeAccountStd};
    t[EngineFile::EncKeyPath] = {"EncKeyPath", K::HomeAccountStd};
    t[EngineFile::CDPTempFile] = {"CDPTempFile", K::Account};
    t[EngineFile::CDPFilePath] = {"CDPFilePath", K::HomeAccount};
    t[EngineFile::LastSyncUserLoginDetailsFilePath] = {"LastSyncUserLoginDetailsFilePath", K::Home};
    t[EngineFile::UserInfoPath] = {"UserInfoPath", K::HomeAccountStd};
    t[EngineFile::DeviceInfoPath] = {"DeviceInfoPath", K::Account};
    t[EngineFile::RootDeviceInfoPath] = {"RootDeviceInfoPath", K::Value};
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

int applicationFileCode(const QString &key)
{
    for (int code = 0; code <= kLastCode; ++code)
        if (kTable[code].key && key == QLatin1String(kTable[code].key))
            return code;
    return -1;
}
