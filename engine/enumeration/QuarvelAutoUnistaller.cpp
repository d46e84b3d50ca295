#include "engine/enumeration/QuarvelAutoUnistaller.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/MachineAccounts.h"
#include "common/platform/MainBundle.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

QuarvelAutoUnistaller::Settings QuarvelAutoUnistaller::installedSettings()
{
    Settings settings;
    const QString bundles = parentOf(MainBundle::bundlePath());
    settings.installPrefix = bundles;
    settings.applicationFolder = bundles + QLatin1Char('/') + MainBundle::applicationName(MainBundle::Application::Windowed);
    for (const MachineAccounts::Account &account : MachineAccounts::loginAccounts()) {
        const QString home = SystemLocations::homeDirectoryForProfile(account.name);
        if (!home.isEmpty())
            settings.trashFolders << home + QStringLiteral("/.local/share/Trash/files");
    }
    // The uninstaller comes with the programs (<prefix>/libexec/Quarvel), never from the state folder.
    settings.uninstaller = parentOf(bundles) + QStringLiteral("/libexec/Quarvel/QuarvelUninstaller");
    const QString uninstall = ZPLocalizedString(QStringLiteral("UninstallPath"));
    settings.arguments = {parentOf(uninstall), ZPLocalizedString(QStringLiteral("ApplicationFullName"))};
    settings.markerFile = parentOf(uninstall) + QStringLiteral("/tempUninstallFile.txt");
    return settings;
}

QuarvelAutoUnistaller::QuarvelAutoUnistaller(Settings settings) : mSettings(std::move(settings)) {}

QuarvelAutoUnistaller::~QuarvelAutoUnistaller()
{
    endWatching(QStringLiteral("***** dealloc called so Stoping startWatcherThread  ********"));
}

bool QuarvelAutoUnistaller::launchWather()
{
    if (mThread.joinable())
        return true;
    QStringList watched{mSettings.installPrefix};
    for (const QString &trash : std::as_const(mSettings.trashFolders))
        if (QFileInfo(trash).isDir())
            watched << trash;
    mWatcher = std::make_unique<FSWatcher>();
    mWatcher->setSourceOptions({.recursive = false});
    mWatcher->addPaths(watched);
    mWatcher->setDelegate(this);
    FSWatcher *watcher = mWatcher.get();
    mThread = std::thread([watcher] { watcher->startMonitoring(); });
    const bool watching = mWatcher->waitUntilWatching(10000);
    if (watching)
        trace(QStringLiteral("***** Started watching to %1 uninstall ********")
                  .arg(ZPUtilityBase::applicationName()));
    return watching;
}

void QuarvelAutoUnistaller::stopWatcher()
{
    endWatching(QStringLiteral("***** stopWatcher called so Stoping startWatcherThread  ********"));
}

void QuarvelAutoUnistaller::endWatching(const QString &why)
{
    if (!mThread.joinable())
        return;
    trace(why);
    mWatcher->stopMonitoring();
    mThread.join();
    mWatcher.reset();
}

void QuarvelAutoUnistaller::eventOccured(const FSData &data)
{
    // Only a move out of the prefix into a trash folder counts; a rename in place does not.
    if (data.type != 3 || mIsUninstalCalled || data.path1 != mSettings.applicationFolder)
        return;
    if (parentOf(data.path1) == parentOf(data.path2))
        return;
    bool intoTrash = false;
    for (const QString &trash : std::as_const(mSettings.trashFolders))
        intoTrash = intoTrash || parentOf(data.path2) == QDir::cleanPath(trash);
    if (!intoTrash || mIsUninstalCalled.exchange(true))
        return;
    trace(QStringLiteral("***** Started uninstaller %1 process ********")
              .arg(ZPUtilityBase::applicationName()));
    removalDetected();
}

void QuarvelAutoUnistaller::removalDetected()
{
    // The marker is only read: it is the engine's, readable by all, not writable by them.
    if (!SafeFile::replace(mSettings.markerFile, QByteArrayLiteral("1"), 0644))
        trace(QStringLiteral("The uninstall marker %1 could not be written").arg(mSettings.markerFile));
    QString why;
    if (!isTrustedProgram(mSettings.uninstaller, &why)) {
        trace(QStringLiteral("The uninstaller %1 is not started: %2").arg(mSettings.uninstaller, why));
        return;
    }
    if (!QProcess::startDetached(mSettings.uninstaller, mSettings.arguments))
        trace(QStringLiteral("The uninstaller %1 could not be started").arg(mSettings.uninstaller));
}

bool QuarvelAutoUnistaller::isTrustedProgram(const QString &path, QString *why)
{
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return refuse(QStringLiteral("it does not exist"));
    if (!S_ISREG(st.st_mode))
        return refuse(QStringLiteral("it is not a regular file"));
    if (st.st_uid != 0)
        return refuse(QStringLiteral("it is not root's"));
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return refuse(QStringLiteral("others may write it"));
    if (!(st.st_mode & S_IXUSR))
        return refuse(QStringLiteral("it is not executable"));
    for (QString folder = parentOf(path);; folder = parentOf(folder)) {
        struct stat dir{};
        if (::lstat(QFile::encodeName(folder).constData(), &dir) != 0 || !S_ISDIR(dir.st_mode))
            return refuse(QStringLiteral("%1 is no folder").arg(folder));
        if (dir.st_uid != 0 || ((dir.st_mode & (S_IWGRP | S_IWOTH)) && !(dir.st_mode & S_ISVTX)))
            return refuse(QStringLiteral("others may change %1").arg(folder));
        if (folder == QLatin1String("/"))
            break;
    }
    return true;
}
