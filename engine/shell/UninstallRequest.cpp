#include "engine/shell/UninstallRequest.h"

#include "engine/driver/DriverState.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/EngineHousekeeping.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/UpdateTickStep.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <exception>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

bool ownedAndClosed(const QByteArray &path, uid_t owner, bool directory)
{
    struct stat info {};
    if (lstat(path.constData(), &info) != 0)
        return false;
    const bool kind = directory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
    return kind && info.st_uid == owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool UninstallRequest::isRequested(const QString &path, uid_t owner)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    if (!ownedAndClosed(QFile::encodeName(path), owner, false) ||
        !ownedAndClosed(QFile::encodeName(QFileInfo(path).absolutePath()), owner, true)) {
        trace(QStringLiteral("Uninstall request %1 ignored: not the engine's own closed file").arg(path));
        return false;
    }
    return PropertyList::readDictionary(path).value(QStringLiteral("KILLDAEMON")).toBool();
}

bool UninstallRequest::checkKillForUninstall(const QString &path, uid_t owner, const QString &consoleProfile,
                                             const std::function<void()> &quit)
{
    if (!isRequested(path, owner))
        return false;
    EngineHousekeeping::killPreviousZephaneSchRsyncExcutables(consoleProfile);
    trace(QStringLiteral("cleanupLogFiles2"));
    EngineHousekeeping::cleanupLogFiles();
    QFile::remove(path);
    if (quit)
        quit();
    return true;
}

void UninstallRequest::endAfterTickFailure(ZazivurAvevezController &controller, const QString &failure,
                                           const std::function<void()> &quit)
{
    trace(QStringLiteral("CheckForUpdate Exception rasied %1").arg(failure));
    // A backup cut off by the engine's end must not lose the records its engines gathered.
    if (const auto hooks = controller.legacyJobHooks(); hooks && controller.driverState().isBackupRunning()) {
        try {
            hooks->insertPendingRecordsForEngine(controller.mEngineOne());
            hooks->insertPendingRecordsForEngine(controller.mEngineTwo());
        } catch (const std::exception &e) {
            trace(QStringLiteral("The pending listing records were not written: %1")
                      .arg(QString::fromLocal8Bit(e.what())));
        }
    }
    if (quit)
        quit();
}

void UninstallRequest::install(ZazivurAvevezController &controller)
{
    UpdateTickStep::append(controller, [&controller] {
        const auto quit = [] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        };
        // The tick's last step is guarded: a failure there ends the engine in order, never in the
        // middle of the timer's thread.
        try {
            checkKillForUninstall(controller.applicationFilePathUninstall(), geteuid(),
                                  controller.profileNameForConsole(), quit);
        } catch (const std::exception &e) {
            endAfterTickFailure(controller, QString::fromLocal8Bit(e.what()), quit);
        }
    });
}
