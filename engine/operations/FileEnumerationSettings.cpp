#include "engine/operations/FileEnumerationSettings.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/EnginePacing.h"
#include "engine/runner/PacingLedger.h"

#include <QVariantMap>

#include <chrono>
#include <thread>

FileEnumerationSettings FileEnumerationSettings::load()
{
    FileEnumerationSettings loaded;
    const QString path =
        StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("FileEnumerationSettings")));
    const QVariantMap settings =
        path.startsWith(QLatin1Char('/')) ? PropertyList::readDictionary(path) : QVariantMap{};
    if (settings.contains(QStringLiteral("filedelay")))
        loaded.fileDelay = settings.value(QStringLiteral("filedelay")).toDouble();
    if (settings.contains(QStringLiteral("folderdelay")))
        loaded.folderDelay = settings.value(QStringLiteral("folderdelay")).toDouble();
    if (settings.contains(QStringLiteral("FileMultiple")))
        loaded.fileMultiple = settings.value(QStringLiteral("FileMultiple")).toLongLong();
    // Every FileMultiple-th entry pauses, so a count below one has no sound reading.
    if (loaded.fileMultiple < 1)
        loaded.fileMultiple = FileEnumerationSettings().fileMultiple;
    if (settings.contains(QStringLiteral("FileMultiplesWithinSubFolder")))
        loaded.fileMultiplesWithinSubFolder =
            settings.value(QStringLiteral("FileMultiplesWithinSubFolder")).toBool();
    // The engine's pacing file is the one place an installation paces the engine: it wins.
    const EnginePacing pacing = EnginePacing::load();
    using Seconds = std::chrono::duration<double>;
    if (pacing.walkerFilePause)
        loaded.fileDelay = std::chrono::duration_cast<Seconds>(*pacing.walkerFilePause).count();
    if (pacing.walkerFolderPause)
        loaded.folderDelay = std::chrono::duration_cast<Seconds>(*pacing.walkerFolderPause).count();
    return loaded;
}

void FileEnumerationSettings::pause(double seconds, const std::function<void(double)> &handler)
{
    if (seconds <= 0)
        return;
    if (handler)
        handler(seconds);
    else
        std::this_thread::sleep_for(PacingLedger::note(
            PacingLedger::Kind::Walker,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds))));
}
