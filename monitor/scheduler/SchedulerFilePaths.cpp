#include "monitor/scheduler/SchedulerFilePaths.h"

#include "common/platform/PathSetting.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"

namespace {

enum class Form { AsIs, Standardised, AccountFormat };

struct Entry {
    int number;
    const char *key;
    Form form;
};

// The scheduler state file is the user's own (the monitor writes it as the user), so its "~" is
// expanded like the other per-user files.
constexpr Entry kEntries[] = {
    {MonitorSchedulerFile::UserDetailsPath, "UserDetailsPath", Form::AsIs},
    {MonitorSchedulerFile::LastUserLoginDetailsFilePath, "LastUserLoginDetailsFilePath", Form::Standardised},
    {MonitorSchedulerFile::SessionLogsFolderPath, "SessionLogsFolderPath", Form::Standardised},
    {MonitorSchedulerFile::SchedulerState, "SchedulerState", Form::Standardised},
    {MonitorSchedulerFile::ApplicationStatusPath, "ApplicationStatusPath", Form::AsIs},
    {MonitorSchedulerFile::ApplicationExecName, "ApplicationExecName", Form::AsIs},
    {MonitorSchedulerFile::ApplicationExecPath, "ApplicationExecPath", Form::AsIs},
    {MonitorSchedulerFile::DeduplicationTraceFilePath, "DeduplicationTraceFilePath", Form::AsIs},
    {MonitorSchedulerFile::ApplicationRootFolderPath, "ApplicationRootFolderPath", Form::AsIs},
    {MonitorSchedulerFile::DeamonPreferencePath, "DeamonPreferencePath", Form::AsIs},
    {MonitorSchedulerFile::ApplicationPreferenceFile, "ApplicationPreferenceFile", Form::Standardised},
    {MonitorSchedulerFile::BackupsetPath, "BackupsetPath", Form::AccountFormat},
    {MonitorSchedulerFile::MultiplePCStateFilePath, "MultiplePCStateFilePath", Form::AsIs},
    {MonitorSchedulerFile::InteractiveTraceFilePath, "InteractiveTraceFilePath", Form::AsIs},
    {MonitorSchedulerFile::OperationTraceFilePath, "OperationTraceFilePath", Form::AsIs},
    {MonitorSchedulerFile::AppInterfaceTraceFilePath, "AppInterfaceTraceFilePath", Form::AsIs},
    {MonitorSchedulerFile::MonitorTraceFilePath, "MonitorTraceFilePath", Form::AsIs},
    {MonitorSchedulerFile::DaemonTraceFilePath, "DaemonTraceFilePath", Form::AsIs},
    {MonitorSchedulerFile::ScheduleTraceFilePath, "ScheduleTraceFilePath", Form::AsIs},
    {MonitorSchedulerFile::RemoteTraceFile, "RemoteTraceFile", Form::Standardised},
    {MonitorSchedulerFile::InteractiveSessionLog, "InteractiveSessionLog", Form::AsIs},
    {MonitorSchedulerFile::ScheduledBackupLog, "ScheduledBackupLog", Form::AsIs},
    {MonitorSchedulerFile::LogsFolderPath, "LogsFolderPath", Form::AsIs},
    {MonitorSchedulerFile::SchedulerSettingsFile, "SchedulerSettingsFile", Form::AsIs},
    {MonitorSchedulerFile::ApplicationPreferenceFileAsIs, "ApplicationPreferenceFile", Form::AsIs},
    {MonitorSchedulerFile::SchedulerPreferencesFilePath, "SchedulerPreferencesFilePath", Form::AsIs},
    {MonitorSchedulerFile::WebManagementLogFilePath, "WebManagementLogFilePath", Form::AsIs},
    {MonitorSchedulerFile::SyncDaemonTraceLogFilePath, "SyncDaemonTraceLogFilePath", Form::AsIs},
};

} // namespace

QString SchedulerFilePaths::pathForApplicationFile(int number)
{
    for (const Entry &entry : kEntries) {
        if (entry.number != number)
            continue;
        const QString key = QLatin1String(entry.key);
        const QString value = ZPLocalizedString(key);
        switch (entry.form) {
        case Form::AsIs:
            // As it stands, "~" included, for the caller to expand; a missing setting is no path.
            return value == key ? PathSetting::placedOrEmpty(value, key, value) : value;
        case Form::Standardised:
            return PathSetting::placedOrEmpty(StandardPath::standardize(value), key, value);
        case Form::AccountFormat:
            // The placeholder survives for the caller, who fills in the account.
            return PathSetting::placedOrEmpty(StandardPath::standardize(StringFormat::format(value, {QStringLiteral("%@")})), key, value);
        }
    }
    return QString(QLatin1String(""));
}

QString SchedulerFilePaths::applicationName()
{
    return ZPLocalizedString(QStringLiteral("ApplicationFullName"));
}

QString SchedulerFilePaths::immediateCutOffPath()
{
    return StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationPrefNewFilePath")));
}
