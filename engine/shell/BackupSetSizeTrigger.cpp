#include "engine/shell/BackupSetSizeTrigger.h"

#include "engine/enumeration/QVSizeCalculator.h"
#include "engine/enumeration/ZPSizeCalculationDelegate.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PathComponent.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <thread>

namespace {
QString formatted(const char *key, const QVariantList &values)
{
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QLatin1String(key)), values));
}

} // namespace

struct BackupSetSizeTrigger::Side {
    explicit Side(bool local) : delegate(local), calculator(&delegate)
    {
        calculator.setIsBackground(true);
        calculator.setMIsLocalBackup(local);
    }
    ZPSizeCalculationDelegate delegate;
    QVSizeCalculator calculator;
};

BackupSetSizeTrigger::BackupSetSizeTrigger(Services services)
    : mServices(std::move(services)), mOnline(std::make_unique<Side>(false)), mLocal(std::make_unique<Side>(true))
{
}

// Each calculator stops and joins its pass before its delegate goes.
BackupSetSizeTrigger::~BackupSetSizeTrigger() = default;

QVSizeCalculator &BackupSetSizeTrigger::calculator(bool local)
{
    return (local ? mLocal : mOnline)->calculator;
}

ZPSizeCalculationDelegate &BackupSetSizeTrigger::delegate(bool local)
{
    return (local ? mLocal : mOnline)->delegate;
}

namespace {
std::mutex gInstalledLock;
std::weak_ptr<BackupSetSizeTrigger> gInstalled;
} // namespace

std::shared_ptr<BackupSetSizeTrigger> BackupSetSizeTrigger::installed()
{
    std::lock_guard lock(gInstalledLock);
    return gInstalled.lock();
}

void BackupSetSizeTrigger::setInstalled(const std::shared_ptr<BackupSetSizeTrigger> &trigger)
{
    std::lock_guard lock(gInstalledLock);
    gInstalled = trigger;
}

QDateTime BackupSetSizeTrigger::now() const
{
    return mServices.clock ? mServices.clock() : QDateTime::currentDateTime();
}

bool BackupSetSizeTrigger::writeFlag(const QString &path, const QString &text)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (SafeFile::replace(path, text.toUtf8(), 0644))
            return true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return false;
}

QString BackupSetSizeTrigger::flagFile(bool local) const
{
    const QString console = mServices.consoleUser ? mServices.consoleUser() : QString();
    const QString account = console.isEmpty() || !mServices.accountOfProfile ? QString()
                                                                             : mServices.accountOfProfile(console);
    if (!isOnePathComponent(account))
        return {};
    return formatted(local ? "LocalBackupsetSizeFlagPath" : "BackupsetSizeFlagPath", {account});
}

QString BackupSetSizeTrigger::readFlag(const QString &path) const
{
    if (path.isEmpty() || SafeFile::isSymbolicLink(path))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(4096)).trimmed() : QString();
}

void BackupSetSizeTrigger::checkForStopTransfer()
{
    try {
        backupSetDidChange();
        localBackupSetDidChange();
    } catch (const std::exception &e) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("CheckFor stop Progress Exception rasied %1").arg(QString::fromUtf8(e.what())), true);
    }
}

void BackupSetSizeTrigger::unscheduleSizeCalculation(bool local)
{
    const QString flag = flagFile(local);
    if (!flag.isEmpty() && QFileInfo::exists(flag))
        writeFlag(flag, QString());
}

void BackupSetSizeTrigger::stopBackgroundSizeCalculator(bool local)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
        local ? QStringLiteral("stopLocalBackgroundSizeCalculator")
              : QStringLiteral("stopOnlineBackgroundSizeCalculator"),
        true);
    unscheduleSizeCalculation(local);
    // The emptied flag is read only between items; the stop also ends the item being measured.
    QVSizeCalculator &running = calculator(local);
    if (running.isCalculatingSize())
        running.setShouldStopSizeCalculation(true);
}

void BackupSetSizeTrigger::reStartSizeCalacualtion(bool local)
{
    const QString flag = flagFile(local);
    const QString text = readFlag(flag);
    if (text.endsWith(QLatin1String(".progress")))
        writeFlag(flag, text.chopped(9));
}

void BackupSetSizeTrigger::setShouldCalculateSizeForUIDisplay(bool local, bool all)
{
    // Held by the set's delegate, which drops it when a pass ends: the next pass sizes only the
    // items still unknown.
    delegate(local).setShouldCalculateSizeForUIDisplay(all);
}

bool BackupSetSizeTrigger::shouldCalculateSizeForUIDisplay(bool local)
{
    return delegate(local).shouldCalculateSizeForUIDisplay();
}

void BackupSetSizeTrigger::step(bool local)
{
    Side &side = local ? *mLocal : *mOnline;
    QVSizeCalculator &calculator = side.calculator;
    const QString flag = flagFile(local);
    const QString text = readFlag(flag);
    if (text.isEmpty()) {
        // Nothing asked for (any more): a running calculation stops.
        if (calculator.isBackupSetSizeCalculationGoingOn())
            stop(calculator);
        return;
    }
    if (text.endsWith(QLatin1String(".progress")))
        return;
    const QString account = text;
    const QString console = mServices.consoleUser();
    const QString home = SystemLocations::homeDirectoryForProfile(console);
    if (!isOnePathComponent(account) || home.isEmpty()) {
        unscheduleSizeCalculation(local);
        return;
    }
    // A pass of another account ends before the delegate names the new one.
    if (side.delegate.userName() != account)
        stop(calculator);
    side.delegate.setUserName(account, console);
    const QString sizeFile = side.delegate.textSizeFilePath();
    const QVariantMap sizes = ProfileFiles::readDictionary(sizeFile, console);
    const bool all = side.delegate.shouldCalculateSizeForUIDisplay();
    QStringList paths;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        if (all || it.value().toString() == QLatin1String("--"))
            paths << it.key();
    if (paths.isEmpty()) {
        unscheduleSizeCalculation(local);
        return;
    }
    // At least 5 s between two starts; the time is forgotten, so a request waits one tick at most.
    std::optional<QDateTime> &previous = local ? mPreviousLocal : mPreviousOnline;
    if (previous) {
        const qint64 seconds = previous->secsTo(now());
        previous.reset();
        if (seconds < 5)
            return;
    }
    stop(calculator);
    // The local set's request may have been withdrawn meanwhile.
    if (local && readFlag(flag) != account)
        return;
    if (!writeFlag(flag, account + QStringLiteral(".progress")))
        return;
    calculator.initializeExcludeControllerWithUserName(account, console);
    calculator.setFlagFilePath(flag);
    calculator.calculateSizeForFilePaths(paths);
    previous = now();
}

void BackupSetSizeTrigger::stop(QVSizeCalculator &calculator)
{
    calculator.setShouldStopSizeCalculation(true);
    calculator.waitForPass();
}
