#pragma once

#include <QString>
#include <QStringList>

namespace SessionLogFolder {

// The folder of an operation's session logs, named as the web console names the operation.
inline QString forOperation(const QString &operation)
{
    static const QStringList backup{QStringLiteral("Scheduled Backup"), QStringLiteral("Local Scheduled Backup"),
                                    QStringLiteral("Local Backup"), QStringLiteral("Continuous Data Protection")};
    static const QStringList restore{QStringLiteral("Scheduled Restore"), QStringLiteral("Local Scheduled Restore"),
                                     QStringLiteral("Local Restore")};
    if (backup.contains(operation))
        return QStringLiteral("Backup");
    if (restore.contains(operation))
        return QStringLiteral("Restore");
    if (operation == QLatin1String("Periodic Cleanup"))
        return QStringLiteral("Archive Cleanup");
    if (operation == QLatin1String("Local Delete"))
        return QStringLiteral("Delete");
    return operation;
}

} // namespace SessionLogFolder
