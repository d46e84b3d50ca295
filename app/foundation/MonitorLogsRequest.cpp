#include "app/foundation/MonitorLogsRequest.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/platform/ConsoleUser.h"

bool MonitorLogsRequest::send(const SignalPoster &post, const Launcher &launch)
{
    const QString monitor = ZPLocalizedString(QStringLiteral("MonitorName"));
    if (ZPUtility::isApplicationRunningForUser(monitor, ConsoleUser::sessionUserName())) {
        post(ZPLocalizedString(QStringLiteral("ViewLogs")), {});
        return true;
    }
    const QString file = QVSupportFileManager::idFileManager()->pathForApplicationFile(
                             ApplicationFile::ApplicationUserFolderPath) +
                         QStringLiteral("/viewLogs");
    const bool written = SafeFile::replace(file, QByteArrayLiteral("ViewLogs"));
    if (!written)
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("The request for the session logs could not be written to %1").arg(file), true);
    // The program itself, with no shell between; without the request it still comes up in the tray.
    launch(ZPLocalizedString(QStringLiteral("MonitorExecPath")), {});
    return written;
}
