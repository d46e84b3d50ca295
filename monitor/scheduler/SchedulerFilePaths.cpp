#include "scheduler/SchedulerFilePaths.h"

#include "platform/PathSetting.h"
#include "platform/StandardPath.h"
#include "platform/StringFormat.h"
#include "platform/ZPLocalizedString.h"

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
    {0, "UserDetailsPath", Form::AsIs},
    {4, "LastUserLoginDetailsFilePath", Form::Standardised},
    {5, "SessionLogsFolderPath", Form::Standardised},
    {7, "SchedulerState", Form::Standardised},
    {8, "ApplicationStatusPath", Form::AsIs},
    {9, "ApplicationExecName", Form::AsIs},
    {10, "ApplicationExecPath", Form::AsIs},
    {11, "DeduplicationTraceFilePath", Form::AsIs},
    {12, "ApplicationRootFolderPath", Form::AsIs},
    {14, "DeamonPreferencePath", Form::AsIs},
    {17, "ApplicationPreferenceFile", Form::Standardised},
    {18, "BackupsetPath", Form::AccountFormat},
    {19, "MultiplePCStateFilePath", Form::AsIs},
    {20, "InteractiveTraceFilePath", Form::AsIs},
    {21, "OperationTraceFilePath", Form::AsIs},
    {22, "AppInterfaceTraceFilePath", Form::AsIs},
    {23, "MonitorTraceFilePath", Form::AsIs},
    {24, "DaemonTraceFilePath", Form::AsIs},
    {25, "ScheduleTraceFilePath", Form::AsIs},
    {26, "RemoteTraceFile", Form::Standardised},
    {27, "InteractiveSessionLog", Form::AsIs},
    {28, "ScheduledBackupLog", Form::AsIs},
    {29, "LogsFolderPath", Form::AsIs},
    {37, "SchedulerSettingsFile", Form::AsIs},
    {40, "ApplicationPreferenceFile", Form::AsIs},
    {41, "SchedulerPreferencesFilePath", Form::AsIs},
    {42, "WebManagementLogFilePath", Form::AsIs},
    {44, "SyncDaemonTraceLogFilePath", Form::AsIs},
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
