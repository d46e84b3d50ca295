// The watches of the engine controller: volumes mounted and unmounted, the console user, and the
// logout-state record of the console profile when sessions switch.

#include "common/account/ZPUtility.h"
#include "engine/driver/DriverJobServices.h"
#include "engine/driver/DriverState.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/ConsoleUserWatch.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/VolumeWatch.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/LegacyJobHooks.h"
#include "engine/shell/OlderControllerRoutines.h"
#include "engine/shell/VolumeEvents.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "engine/shell/ZazivurAvevezControllerPrivate.h"

#include <QCoreApplication>
#include <QFile>

#include <exception>

#include <signal.h>
#include <utmpx.h>

namespace {

constexpr long kMonitorTag = 0;

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

// Whether the user has a login of a living process in the login records.
bool hasLivingLogin(const QString &user)
{
    if (user.isEmpty())
        return false;
    bool found = false;
    ::setutxent();
    while (const utmpx *record = ::getutxent()) {
        if (record->ut_type != USER_PROCESS)
            continue;
        const QString name = QString::fromLocal8Bit(QByteArrayView(record->ut_user, ::strnlen(record->ut_user, sizeof record->ut_user)));
        if (name == user && record->ut_pid > 0 && ::kill(record->ut_pid, 0) == 0) {
            found = true;
            break;
        }
    }
    ::endutxent();
    return found;
}

QVariantList readLogoutStates(const QString &path)
{
    return PropertyList::read(path).toList();
}

bool writeLogoutStates(const QString &path, const QVariantList &states)
{
    QString error;
    return PropertyList::write(path, states, PropertyList::Format::Xml, &error);
}

int entryOf(const QVariantList &states, const QString &profile)
{
    for (int i = 0; i < states.size(); ++i)
        if (states.at(i).toMap().value(QStringLiteral("UserName")).toString() == profile)
            return i;
    return -1;
}

QVariantMap newEntry(const QString &profile)
{
    return {{QStringLiteral("UserName"), profile},
            {QStringLiteral("LoginState"), false},
            {QStringLiteral("LogoutState"), false},
            {QStringLiteral("BackupProgressState"), false}};
}

} // namespace

// ---- Volumes ----

void ZazivurAvevezController::monitorVolumes()
{
    if (d->volumeWatcher)
        return;
    auto *watch = new VolumeWatch(this);
    connect(watch, &VolumeWatch::volumeMounted, this, &ZazivurAvevezController::volumesChangedMountedNotification);
    connect(watch, &VolumeWatch::volumeUnmounted, this,
            &ZazivurAvevezController::volumesChangedUnMountedNotification);
    if (!watch->start())
        trace(QStringLiteral("Could not watch the mount table: volumes mounted later go unnoticed"));
    d->volumeWatcher = watch;
}

void ZazivurAvevezController::volumesChangedMountedNotification(const QString &volumePath)
{
    if (const auto volumes = mHandlers.volumes)
        volumes->volumeMounted(volumePath);
}

void ZazivurAvevezController::volumesChangedUnMountedNotification(const QString &volumePath)
{
    if (const auto volumes = mHandlers.volumes)
        volumes->volumeUnmounted(volumePath);
}

// ---- Console user ----

void ZazivurAvevezController::ConsoleUserDetector()
{
    if (d->consoleWatcher)
        return;
    const QString address = d->consoleBusAddress.get();
    QDBusConnection bus = address.isEmpty()
                              ? QDBusConnection::systemBus()
                              : QDBusConnection::connectToBus(address, QStringLiteral("console-user-watch"));
    auto *watch = new ConsoleUserWatch(bus, this);
    if (!watch->start()) {
        trace(QStringLiteral("Could not watch the console user: the system bus is not reachable"));
        delete watch;
        return;
    }
    connect(watch, &ConsoleUserWatch::consoleUserChanged, this, [this](const QString &name) {
        // Every switch of the seat's session is a session becoming or resigning active.
        profileSwitchHandler();
        // The login window never becomes the present console user, so the same user coming
        // back is no change.
        if (name.isEmpty() || name == mConsoleUserName() || name == ConsoleUserWatch::kNobody)
            return;
        setPresentConsoleUserName(name);
        didConsoleUserChanged(name);
    });
    const QString now = watch->current();
    if (!now.isNull() && now != ConsoleUserWatch::kNobody)
        setPresentConsoleUserName(now);
    d->consoleWatcher = watch;
}

void ZazivurAvevezController::didConsoleUserChanged(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(" ") || name == ConsoleUserWatch::kNobody)
        return;
    StringMap profiles = homeDirProfile();
    if (!profiles.values().contains(name)) {
        const QString home = SystemLocations::homeDirectoryForProfile(name);
        if (!home.isEmpty()) {
            profiles.insert(home, name);
            setHomeDirProfile(profiles);
        }
    }
    if (const DriverJob job = driverJob(); job.running && !job.continuous) {
        for (const QVariantMap &message :
             DriverJobServices::scheduleStatusMessages(QStringLiteral("Scheduled Backup is in progress.")))
            sendDataTagToProfile(message, kMonitorTag, QString());
    }
    // The console user's home folder, for the other applications.
    const QString home = getConsoleUserPath();
    if (!home.isEmpty()) {
        const QString file =
            StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath"))) +
            QStringLiteral("/userhomePath.txt");
        SafeFile::replace(file, home.toUtf8(), 0644);
    }
}

QString ZazivurAvevezController::consoleUserNameformultipleprofileName() const
{
    const QString console = mConsoleUserName();
    return hasLivingLogin(console) ? console : QString();
}

QString ZazivurAvevezController::profileNameForConsole() const
{
    const QString console = ZPUtility::currentConsoleUserName();
    return console.isEmpty() ? ZPUtility::lastConsoleUserName() : console;
}

// ---- Profile switch and logout state ----

void ZazivurAvevezController::createUserLogoutStatePlist()
{
    const QString path = applicationFilePathLogoutState();
    const QString profile = currentUserName();
    if (path.isEmpty())
        return;
    QVariantList states = readLogoutStates(path);
    if (entryOf(states, profile) >= 0)
        return;
    states.append(newEntry(profile));
    if (!writeLogoutStates(path, states))
        trace(QStringLiteral("Could not write the logout-state file %1").arg(path));
}

void ZazivurAvevezController::checkIfApplicationIsRunningForProfile(const QString &profile)
{
    const QString path = applicationFilePathLogoutState();
    const QString current = currentUserName();
    const auto check = d->sessionRunningCheck.get();
    const bool running = !profile.isEmpty() && (check ? check(profile) : hasLivingLogin(profile));
    QVariantList states = readLogoutStates(path);
    const int at = entryOf(states, current);
    QVariantMap entry = at >= 0 ? states.at(at).toMap() : QVariantMap();
    const bool login = entry.value(QStringLiteral("LoginState")).toBool();
    const bool logout = entry.value(QStringLiteral("LogoutState")).toBool();
    if (!running) {
        trace(QStringLiteral("Application not running for profileName: %1|mConsoleUserName: %2").arg(profile, current));
        if (at >= 0 && !login && !logout) {
            entry.insert(QStringLiteral("LogoutState"), true);
            entry.insert(QStringLiteral("LoginState"), false);
            states[at] = entry;
        }
        writeLogoutStates(path, states);
        return;
    }
    if (at >= 0 && logout && !login) {
        entry.insert(QStringLiteral("LogoutState"), false);
        entry.insert(QStringLiteral("LoginState"), true);
        states[at] = entry;
        trace(ZPLoggerSupport::stringWithFormat(
            QStringLiteral("Application running for profileName: %@ and updated logout - login states: %@"),
            {profile, entry}));
        writeLogoutStates(path, states);
    }
}

void ZazivurAvevezController::profileSwitchHandler()
{
    const auto exitProcess = [this](int status) {
        if (const auto exit = d->processExit.get())
            exit(status);
        else
            QCoreApplication::exit(status);
    };
    try {
        trace(QStringLiteral("Profile switch found"));
        createUserLogoutStatePlist();
        const QString console = mConsoleUserName();
        const QString profile =
            profileNameForConsole() == console ? console : consoleUserNameformultipleprofileName();
        // The console profile's progress request and scheduler state decide whether the older
        // path's progress window stays.
        OlderControllerRoutines::checkForShowProgress(profile, driverState().isBackupRunning(), [this] {
            if (const auto hooks = legacyJobHooks())
                hooks->closeBackupProgressWindow();
        });
        checkIfApplicationIsRunningForProfile(profile);
        const QString path = applicationFilePathLogoutState();
        QVariantList states = readLogoutStates(path);
        const int at = entryOf(states, currentUserName());
        if (at < 0)
            return;
        QVariantMap entry = states.at(at).toMap();
        const bool login = entry.value(QStringLiteral("LoginState")).toBool();
        const bool logout = entry.value(QStringLiteral("LogoutState")).toBool();
        const bool backup = entry.value(QStringLiteral("BackupProgressState")).toBool();
        if (!logout) {
            if (!login)
                return;
            // The profile has just come back.
            entry.insert(QStringLiteral("LogoutState"), false);
            entry.insert(QStringLiteral("LoginState"), false);
            if (backup) {
                entry.insert(QStringLiteral("Session"), driverJob().sessionFile);
                entry.insert(QStringLiteral("QuarvelUser"), gQuarvelUserName());
            }
            states[at] = entry;
            trace(ZPLoggerSupport::stringWithFormat(QStringLiteral("theuserLogoffDictEditted YES: %@"), {entry}));
            if (!writeLogoutStates(path, states))
                return;
            trace(ZPLoggerSupport::stringWithFormat(QStringLiteral("[LMode]: Statement 9: %@"), {states}));
            exitProcess(0);
            return;
        }
        if (!login && backup) {
            trace(QStringLiteral("checkForShowProgress: Backup in progress and user logged out"));
            trace(ZPLoggerSupport::stringWithFormat(QStringLiteral("[LMode]: Statement 8: %@"), {entry}));
            updateSchedularPauseState();
        }
    } catch (const std::exception &e) {
        trace(QStringLiteral("[LMode]: Statement 2"));
        trace(QStringLiteral("checforShowProgress  Exception rasied %1").arg(QString::fromUtf8(e.what())));
        exitProcess(0);
    }
}

void ZazivurAvevezController::updateSchedularPauseState()
{
    const QString user = driverJob().schedulerUser;
    if (user.isEmpty() || user.contains(QLatin1Char('/')))
        return;
    const QString root = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("RootUserFolder")), {user}));
    SafeFile::replace(root + QStringLiteral("/pause.txt"), QByteArrayLiteral("0"), 0644);
}
