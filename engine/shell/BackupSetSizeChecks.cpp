#include "shell/BackupSetSizeChecks.h"

#include "enumeration/QVSizeCalculator.h"
#include "enumeration/ZPSizeCalculationDelegate.h"
#include "logging/ZPBackupProgressLogger.h"
#include "operations/ProfileSideFiles.h"
#include "platform/SafeFile.h"
#include "shell/ZazivurAvevezController.h"

#include <QDateTime>
#include <QFile>
#include <QThread>

#include <mutex>

namespace {

constexpr qint64 kMinimumGapMs = 5000;

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, false);
}

QString flagText(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || SafeFile::isSymbolicLink(path) || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool writeFlag(const QString &path, const QByteArray &text)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (SafeFile::replace(path, text, 0644))
            return true;
        QThread::sleep(1);
    }
    trace(QStringLiteral("The size flag file %1 could not be written").arg(path));
    return false;
}

bool isPathComponent(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

std::mutex gInstalledLock;
std::weak_ptr<BackupSetSizeChecks> gInstalled;

} // namespace

struct BackupSetSizeChecks::Side {
    explicit Side(bool local) : delegate(local), calculator(&delegate), isLocal(local)
    {
        calculator.setIsBackground(true);
        calculator.setMIsLocalBackup(local);
    }
    ZPSizeCalculationDelegate delegate;
    QVSizeCalculator calculator;
    bool isLocal;
    qint64 lastStartMs = 0;
};

BackupSetSizeChecks::BackupSetSizeChecks(ZazivurAvevezController &controller)
    : mController(controller), mOnline(std::make_unique<Side>(false)), mLocal(std::make_unique<Side>(true))
{
}

BackupSetSizeChecks::~BackupSetSizeChecks() = default;

QVSizeCalculator &BackupSetSizeChecks::calculator(bool local)
{
    return (local ? mLocal : mOnline)->calculator;
}

ZPSizeCalculationDelegate &BackupSetSizeChecks::delegate(bool local)
{
    return (local ? mLocal : mOnline)->delegate;
}

void BackupSetSizeChecks::check()
{
    check(*mOnline);
    check(*mLocal);
}

void BackupSetSizeChecks::check(Side &side)
{
    const QString user = mController.gQuarvelUserName();
    const QString profile = mController.presentConsoleUser();
    if (!isPathComponent(user) || profile.isEmpty())
        return;
    if (side.calculator.isBackupSetSizeCalculationGoingOn() && side.delegate.userName() != user)
        side.calculator.setShouldStopSizeCalculation(true);
    side.delegate.setUserName(user, profile);
    const QString flag = side.delegate.flagFilePath();
    const QString requested = flagText(flag);
    if (requested.isEmpty()) {
        if (side.isLocal && side.calculator.isBackupSetSizeCalculationGoingOn())
            side.calculator.setShouldStopSizeCalculation(true);
        return;
    }
    if (requested != user)
        return; // a pass runs ("<user>.progress"), or the flag names another account
    const QVariantMap sizes = ProfileSideFiles::readDictionary(side.delegate.textSizeFilePath());
    if (sizes.isEmpty()) {
        writeFlag(flag, {});
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - side.lastStartMs < kMinimumGapMs)
        return;
    QStringList items;
    const bool all = side.delegate.shouldCalculateSizeForUIDisplay();
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        if (all || it.value().toString() == QLatin1String("--"))
            items.append(it.key());
    if (side.calculator.isBackupSetSizeCalculationGoingOn()) {
        side.calculator.setShouldStopSizeCalculation(true);
        side.calculator.waitForPass();
    }
    if (!writeFlag(flag, user.toUtf8() + ".progress"))
        return;
    side.lastStartMs = now;
    side.calculator.initializeExcludeControllerWithUserName(user, profile);
    side.calculator.setFlagFilePath(flag);
    side.calculator.calculateSizeForFilePaths(items);
}

void BackupSetSizeChecks::setShouldCalculateSizeForUIDisplay(bool local, bool all)
{
    delegate(local).setShouldCalculateSizeForUIDisplay(all);
}

std::shared_ptr<BackupSetSizeChecks> BackupSetSizeChecks::installed()
{
    std::lock_guard lock(gInstalledLock);
    return gInstalled.lock();
}

std::shared_ptr<BackupSetSizeChecks> BackupSetSizeChecks::install(ZazivurAvevezController &controller)
{
    auto checks = std::make_shared<BackupSetSizeChecks>(controller);
    {
        std::lock_guard lock(gInstalledLock);
        gInstalled = checks;
    }
    ZazivurAvevezController::TimerCallbacks callbacks = controller.timerCallbacks();
    auto previous = callbacks.checkForStopTransfer;
    // The controller's callbacks own the checks: they go with the controller.
    callbacks.checkForStopTransfer = [previous, checks] {
        if (previous)
            previous();
        checks->check();
    };
    controller.setTimerCallbacks(callbacks);
    return checks;
}
