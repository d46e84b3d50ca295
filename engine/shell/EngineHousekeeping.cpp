#include "engine/shell/EngineHousekeeping.h"

#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/FileModes.h"
#include "common/platform/ProcessTable.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace EngineHousekeeping {

namespace {
QString configured(const QString &key)
{
    const QString value = ZPLocalizedString(key);
    return value.isEmpty() || value == key ? QString() : StandardPath::standardize(value);
}

QString forProfile(const QString &key, const QString &profile)
{
    const QString value = ZPLocalizedString(key);
    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    if (value.isEmpty() || value == key || home.isEmpty())
        return {};
    return QDir::cleanPath(
        SystemLocations::expandTildeForProfile(QString(value).replace(QStringLiteral("%@"), home), profile));
}

void removeKey(const QString &path, const QString &key)
{
    QFileInfo info(path);
    if (path.isEmpty() || info.isSymLink() || !info.isFile())
        return;
    QVariantMap status = PropertyList::readDictionary(path);
    if (!status.contains(key))
        return;
    status.remove(key);
    PropertyList::write(path, status);
}
void setKey(const QString &path, const QString &key, const QString &value)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return;
    QVariantMap status = info.exists() ? PropertyList::readDictionary(path) : QVariantMap();
    status.insert(key, value);
    if (!PropertyList::write(path, status))
        ZPBackupProgressLogger::progressLogger()->logScheduleTrace(
            QStringLiteral(" exception setSchedulerBackupStatus: %1 cannot be written").arg(path), true);
}
} // namespace

const QList<LogLimit> &logLimits()
{
    static const QList<LogLimit> limits{
        {QStringLiteral("DaemonTraceFilePath"), 204801},
        {QStringLiteral("DeduplicationTraceFilePath"), 204801},
        {QStringLiteral("ScheduledBackupLog"), 204801},
        {QStringLiteral("MonitorTraceFilePath"), 102401},
        {QStringLiteral("RemoteTraceFile"), 204801},
        {QStringLiteral("AppInterfaceTraceFilePath"), 204801},
        {QStringLiteral("ScheduleTraceFilePath"), 204801},
    };
    return limits;
}

void checkForApplicationSupportFolders(const QString &consoleProfile)
{
    for (const char *key : {"ApplicationRootFolderPath", "LogsFolderPath"}) {
        const QString folder = configured(QLatin1String(key));
        if (!folder.isEmpty() && !FileModes::isRealFolder(folder) &&
            ::mkdir(QFile::encodeName(folder).constData(), 0755) != 0)
            ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("Could not make %1").arg(folder), true);
    }
    if (consoleProfile.isEmpty())
        return;
    for (const char *key : {"ApplicationUserFolderPath", "SessionLogsNewFolderPath"}) {
        const QString folder = forProfile(QLatin1String(key), consoleProfile);
        if (!folder.isEmpty() && !FileModes::isRealFolder(folder))
            QuarvelOperationFileAccess::makeFolder(folder, consoleProfile);
    }
}

void cleanupLogFiles()
{
    if (ZPUtility::shouldRetainLogs())
        return;
    for (const LogLimit &limit : logLimits()) {
        const QString path = configured(limit.key);
        struct stat st {};
        if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (limit.key == QLatin1String("ScheduledBackupLog") && st.st_size >= limit.bytes)
            ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("Removing ScheduleBackupLog"), true);
        if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_size >= limit.bytes))
            ::unlink(QFile::encodeName(path).constData());
    }
}

void killPreviousZephaneSchRsyncExcutables(const QString &consoleProfile)
{
    if (!consoleProfile.isEmpty()) {
        const QString cancel = forProfile(QStringLiteral("RSyncCancelFilePath"), consoleProfile);
        if (!cancel.isEmpty())
            QuarvelOperationFileAccess::replaceFile(cancel, "3", consoleProfile);
    }
    const QString tunnel = ZPLocalizedString(QStringLiteral("SchedulerSTunnelName"));
    if (tunnel.isEmpty() || tunnel == QLatin1String("SchedulerSTunnelName"))
        return;
    const QString name = QFileInfo(tunnel).fileName();
    for (const qint64 pid : ProcessTable::processIds()) {
        const auto entry = ProcessTable::entry(pid);
        if (!entry || pid == ::getpid() || !ProcessTable::isStartedByThisProgram(pid))
            continue;
        if (entry->name == name.left(15) || QFileInfo(entry->executable).fileName() == name)
            ::kill(pid_t(pid), SIGKILL);
    }
}

void writeUserHomePath(const QString &home)
{
    const QString root = configured(QStringLiteral("ApplicationRootFolderPath"));
    if (root.isEmpty() || home.isEmpty())
        return;
    SafeFile::replace(root + QStringLiteral("/userhomePath.txt"), home.toUtf8(), 0644);
}

void setSchedulerBackupStatus(const QString &account, bool continuous)
{
    ZPBackupProgressLogger::progressLogger()->logScheduleTrace(QStringLiteral(" start setSchedulerBackupStatus"), true);
    const QString status = configured(QStringLiteral("ApplicationStatusPath"));
    if (status.isEmpty())
        return;
    setKey(status, QStringLiteral("Schedule"), account);
    if (continuous)
        setKey(QFileInfo(status).path() + QStringLiteral("/CDPbkpstat.plist"), QStringLiteral("CDP"), account);
}

void clearSchedulerBackupStatus()
{
    const QString status = configured(QStringLiteral("ApplicationStatusPath"));
    if (status.isEmpty())
        return;
    removeKey(status, QStringLiteral("Schedule"));
    removeKey(QFileInfo(status).path() + QStringLiteral("/CDPbkpstat.plist"), QStringLiteral("CDP"));
}

} // namespace EngineHousekeeping
