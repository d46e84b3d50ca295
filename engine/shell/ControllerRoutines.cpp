#include "engine/shell/ControllerRoutines.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/GetPID.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFile>
#include <QFileInfo>

namespace ControllerRoutines {

QString userHomeDirectory()
{
    QByteArray bytes;
    const QString noted = StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath")) +
                                                    QStringLiteral("/userhomePath.txt"));
    if (ZPLoggerSupport::readWholeFile(noted, &bytes) != ZPLoggerSupport::ReadResult::Read)
        return {};
    return QString::fromUtf8(bytes).trimmed();
}

bool isApplicationRunning(const QString &processName)
{
    return !processName.isEmpty() && GetPIDForProcessName(QFile::encodeName(processName).constData()) > 0;
}

bool shouldExecuteBackup(const QString &account, bool backupWillRestart)
{
    const QString status = StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationStatusPath")));
    if (!status.isEmpty() && !QFileInfo::exists(status))
        PropertyList::write(status, QVariantMap());
    if (backupWillRestart) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("Skipping schedule backup as backup is going to restart"), true);
        return false;
    }
    const QString interactive =
        PropertyList::readDictionary(status).value(QStringLiteral("Interactive")).toString();
    return !(!account.isEmpty() && interactive == account &&
             isApplicationRunning(ZPUtilityBase::applicationName()));
}

} // namespace ControllerRoutines
