#include "app/foundation/ErrorReportRequest.h"

#include "common/logging/ZPLogger.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

bool ErrorReportRequest::send(const Options &options)
{
    bool written = true;
    if (!options.monitorRunning) {
        // The monitor reads its launch request file when it starts.
        const QString request = StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("LaunchPath")));
        if (request != QLatin1String("LaunchPath")) {
            QDir().mkpath(QFileInfo(request).absolutePath());
            written = SafeFile::replace(request, QByteArrayLiteral("sendErrorReport"));
            if (!written)
                ZPLogger::logAppInterfaceTrace(
                    QStringLiteral("The monitor's launch request could not be written"));
        }
        if (options.launchMonitor)
            options.launchMonitor();
    }
    if (options.postSignal)
        options.postSignal(ZPLocalizedString(QStringLiteral("OpenPreferencesNotification")),
                           {{QStringLiteral("object"), QStringLiteral("sendErrorReport")}});
    return written;
}
