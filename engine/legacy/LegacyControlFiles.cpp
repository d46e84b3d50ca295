#include "engine/legacy/LegacyControlFiles.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/QuarvelBandwidthThrottleSettings.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QFile>

namespace {

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

} // namespace

LegacyControlFiles::LegacyControlFiles(Settings settings)
    : mSettings(std::move(settings))
{
}

QDateTime LegacyControlFiles::now() const
{
    return mSettings.now ? mSettings.now() : QDateTime::currentDateTimeUtc();
}

QString LegacyControlFiles::operationFolder() const
{
    return mSettings.supportFolder + QStringLiteral("/Operation/") +
           (mSettings.restore ? QStringLiteral("Restore") : QStringLiteral("Backup"));
}

QString LegacyControlFiles::tempPath() const
{
    return operationFolder() + QStringLiteral("/Temp/");
}

QString LegacyControlFiles::listStem(bool wifi) const
{
    return operationFolder() + (wifi ? QStringLiteral("/File_Wifi") : QStringLiteral("/File"));
}

QString LegacyControlFiles::sourceFile(int engine) const
{
    return operationFolder() + (engine == 1 ? QStringLiteral("/SourceA") : QStringLiteral("/SourceB"));
}

QString LegacyControlFiles::errorFile(int engine) const
{
    return operationFolder() + (engine == 1 ? QStringLiteral("/ErrorA") : QStringLiteral("/ErrorB"));
}

QString LegacyControlFiles::cancelFile() const
{
    return operationFolder() + QStringLiteral("/intCancel");
}

QString LegacyControlFiles::throttleFile() const
{
    return operationFolder() + QStringLiteral("/ZPThrottle");
}

bool LegacyControlFiles::createTempFilePaths()
{
    if (const Result<bool> made =
            QuarvelOperationFolder::recreateRunFolder(operationFolder() + QLatin1Char('/'));
        !made) {
        trace(QStringLiteral("The operation folder %1 could not be made: %2")
                  .arg(operationFolder(), made.error()));
        return false;
    }
    const auto owner = QuarvelOperationFileAccess::ownerOfProfile(mSettings.profile);
    if (const Result<bool> temp = QuarvelOperationFolder::make(tempPath(), owner); !temp) {
        trace(QStringLiteral("The engine's temporary folder %1 could not be made: %2")
                  .arg(tempPath(), temp.error()));
        return false;
    }
    setCancel(false);
    return true;
}

void LegacyControlFiles::removeTempFilePaths()
{
    (void)QuarvelOperationFolder::removeTree(operationFolder());
}

void LegacyControlFiles::writeControl(const QString &path, const QString &text)
{
    const Result<bool> written =
        QuarvelOperationFileAccess::writeRunFile(path, text.toUtf8(), mSettings.profile);
    if (!written)
        trace(QStringLiteral("The control file %1 was not written: %2").arg(path, written.error()));
}

void LegacyControlFiles::setCancel(bool cancelled)
{
    writeControl(cancelFile(), cancelled ? QStringLiteral("3") : QStringLiteral("0"));
}

void LegacyControlFiles::startRSyncOperation()
{
    writeControl(cancelFile(), QStringLiteral("1"));
}

void LegacyControlFiles::stopRSyncOperation()
{
    writeControl(cancelFile(), QStringLiteral("3"));
}

LegacyControlFiles::Throttle LegacyControlFiles::currentThrottle() const
{
    return {QuarvelBandwidthThrottleSettings::currentValue(mSettings.account, mSettings.profile),
            QuarvelBandwidthThrottleSettings::currentKey(mSettings.account, mSettings.profile)};
}

LegacyControlFiles::Throttle LegacyControlFiles::initBandwidthThrottle()
{
    mPrevious = currentThrottle();
    writeControl(throttleFile(), mPrevious.value);
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("initBandwidthThrottle:  Bandwidth Throttle Value %1").arg(mPrevious.value), true);
    return mPrevious;
}

std::optional<LegacyControlFiles::Throttle> LegacyControlFiles::setBandwidthThrottle()
{
    if (mPaused)
        return std::nullopt;
    const Throttle current = currentThrottle();
    if (current == mPrevious)
        return std::nullopt;
    mPrevious = current;
    writeControl(throttleFile(), current.value);
    return current;
}

QString LegacyControlFiles::bandWidthThrottleValue() const
{
    QFile file(throttleFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void LegacyControlFiles::pause()
{
    mPauseStarted = now();
    const QString held = bandWidthThrottleValue();
    // A paused file must not be taken for the value to restore.
    if (!held.isNull() && held != QLatin1String("-1"))
        mPrevious.value = held;
    writeControl(throttleFile(), QStringLiteral("-1"));
    mPaused = true;
}

void LegacyControlFiles::resume()
{
    writeControl(throttleFile(), mPrevious.value);
    mPaused = false;
    if (mPauseStarted.isValid()) {
        mTotalPausedSeconds += double(mPauseStarted.msecsTo(now())) / 1000.0;
        mPauseStarted = QDateTime();
    }
}
