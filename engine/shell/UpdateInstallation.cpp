#include "engine/shell/UpdateInstallation.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UpdateHandOver.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/ProfileAccounts.h"
#include "engine/shell/ProfileFileWriter.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/account/ZPUtility.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

QString key(const char *name)
{
    return ZPLocalizedString(QLatin1String(name));
}

// A key the table lacks answers its own name.
QString configured(const char *name)
{
    const QString value = key(name);
    return value == QLatin1String(name) ? QString() : value;
}

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, true);
}

} // namespace

UpdateInstallation::UpdateInstallation(Host host) : mHost(std::move(host)) {}

QString UpdateInstallation::checkedCopyFolder()
{
    const QString root = configured("ApplicationRootFolderPath");
    return root.isEmpty() ? QString() : StandardPath::standardize(root) + QStringLiteral("/Update");
}

bool UpdateInstallation::isQuarvelApplictionRunning() const
{
    const QStringList running = mHost.runningProcesses ? mHost.runningProcesses() : QStringList();
    // The windowed application's bundle carries the short name; the full one is accepted too.
    return running.contains(key("ApplicationName")) || running.contains(key("ApplicationFullName"));
}

bool UpdateInstallation::canProceedSilentInstalation() const
{
    if (isQuarvelApplictionRunning())
        return false;
    const QStringList profiles = mHost.profiles ? mHost.profiles() : QStringList();
    for (const QString &profile : profiles) {
        const QString account = mHost.signedInAccount ? mHost.signedInAccount(profile) : QString();
        if (!account.isEmpty() && mHost.isBackupOrRestoreRunning &&
            mHost.isBackupOrRestoreRunning(account, profile))
            return false;
    }
    return true;
}

void UpdateInstallation::sendUpdateProgress() const
{
    const QString console = mHost.consoleProfile ? mHost.consoleProfile() : QString();
    if (!mHost.sendToMonitor)
        return;
    mHost.sendToMonitor({{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                         {QStringLiteral("data"),
                          QVariantMap{{QStringLiteral("profile"), console},
                                      {QStringLiteral("ChannelType"), QStringLiteral("updateprogress")},
                                      {QStringLiteral("opType"), QStringLiteral("updateprogress")}}}},
                        1, console);
}

QString UpdateInstallation::checkForUpdate()
{
    const QStringList profiles = mHost.profiles ? mHost.profiles() : QStringList();
    for (const QString &profile : profiles) {
        const QString folder = UpdateHandOver::folderForProfile(profile);
        if (folder.isEmpty())
            continue;
        bool found = false;
        const QVariantMap request =
            ProfileFiles::readDictionary(folder + QStringLiteral("/checkfile.plist"), profile, &found);
        if (!found)
            continue;
        const QString installType = request.value(QStringLiteral("InstallType")).toString();
        // A silent installation waits for a quiet machine; the request stays for a later tick.
        if (installType == QLatin1String("SilentInstall") && !canProceedSilentInstalation())
            continue;
        const QString installed = installFor(profile, installType);
        if (!installed.isEmpty())
            return installed;
    }
    return {};
}

QString UpdateInstallation::installFor(const QString &profile, const QString &installType)
{
    const QString engineFolder = checkedCopyFolder();
    if (engineFolder.isEmpty()) {
        trace(QStringLiteral("Update of profile %1 not installed: no application folder").arg(profile));
        return {};
    }
    // A request whose removal failed stays: its package is taken once, not on every tick.
    const auto identity = UpdateHandOver::pendingSetup(profile);
    if (identity && mHandled.contains(profile) && mHandled.value(profile) == *identity)
        return {};
    if (identity)
        mHandled.insert(profile, *identity);
    // The previous update's copies are done with: only this request's copy stays.
    QDir(engineFolder).removeRecursively();
    const auto taken = UpdateHandOver::take(profile, engineFolder, mHost.keyOwner);
    if (!taken)
        return {}; // gone since it was seen
    // One request, one installation: the request goes whether or not it could be taken. It lies in
    // the user's folder, so it is removed with the user's rights.
    const QString requestPath = UpdateHandOver::folderForProfile(profile) + QStringLiteral("/checkfile.plist");
    if (!ProfileFileWriter::remove(profile, requestPath)) {
        // Left in place it would start an installation on every tick.
        trace(QStringLiteral("Update of profile %1 not installed: its request %2 cannot be removed")
                  .arg(profile, requestPath));
        QDir(engineFolder).removeRecursively();
        return {};
    }
    if (!taken->ok())
        return {};

    SafeFile::replace(StandardPath::standardize(key("ApplicationRootFolderPath")) +
                          QStringLiteral("/autoLaunchCheckfile.txt"),
                      QByteArrayLiteral("0"), 0644);
    if (installType == QLatin1String("SilentInstall"))
        sendUpdateProgress();

    const QString program = configured("UpdatePackageOpener");
    if (program.isEmpty()) {
        trace(QStringLiteral("Update %1 not installed: no package installer is configured").arg(taken->setupName));
        return {};
    }
    // The configured arguments are root's configuration; the package is one argument after them.
    QStringList arguments = QProcess::splitCommand(configured("UpdatePackageOpenerArguments"));
    arguments << taken->checkedSetup;
    if (!mHost.startDetached || !mHost.startDetached(StandardPath::standardize(program), arguments)) {
        trace(QStringLiteral("Update %1 not installed: %2 did not start").arg(taken->setupName, program));
        return {};
    }
    trace(QStringLiteral("Installing the update %1 (%2) left by profile %3")
              .arg(taken->setupName, installType, profile));
    return taken->checkedSetup;
}

void UpdateInstallation::install(ZazivurAvevezController &controller)
{
    Host host;
    host.profiles = [&controller] { return controller.homeDirProfile().values(); };
    host.signedInAccount = [&controller](const QString &profile) {
        const auto entry = controller.profileAccounts().entryOf(profile);
        return entry ? entry->account : QString();
    };
    host.isBackupOrRestoreRunning = [&controller](const QString &account, const QString &profile) {
        return doesBackupRestoreOperationExistForUser(controller, account, profile);
    };
    host.runningProcesses = [] { return ZPUtility::getBSDProcessList(); };
    host.consoleProfile = [&controller] { return controller.profileNameForConsole(); };
    host.sendToMonitor = [&controller](const QVariantMap &message, long tag, const QString &profile) {
        controller.sendDataTagToProfile(message, tag, profile);
    };
    host.startDetached = [](const QString &program, const QStringList &arguments) {
        return ZPUtility::executeShellCommandAsynchronously(program, arguments) > 0;
    };
    auto installation = std::make_shared<UpdateInstallation>(std::move(host));
    ZazivurAvevezController::TimerCallbacks callbacks = controller.timerCallbacks();
    auto previous = callbacks.checkForUpdate;
    callbacks.checkForUpdate = [installation, previous] {
        installation->checkForUpdate();
        if (previous)
            previous();
    };
    controller.setTimerCallbacks(callbacks);
}
