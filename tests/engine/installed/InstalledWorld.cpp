#include "tests/engine/installed/InstalledWorld.h"

#include "tests/support/ConsoleStandin.h"

#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString buildDir()
{
    const QByteArray fromTest = qgetenv("ZP_BUILD_DIR");
    return fromTest.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(fromTest);
}

// Every program the install copies: without one of them the install fails.
const char *const kPrograms[] = {"ZazivurAvevez", "Quarvel", "VurivevAzoveri", "launchApp", "qvornutil", "qvornutil-dedup", "standin-service", "standin-webdav"};
// The machine's state roots, which the world moves into its own root.
const char *const kStateRoots[] = {"/var/lib/Quarvel", "/var/log/Quarvel"};

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "engine_installed_tests";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // kept for the process, as a program's is
}

} // namespace

QString InstalledWorld::unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("the installed layout needs root: the engine runs as root and the application as a test user");
    QString why;
    if (!TestUsers::first(&why))
        return why;
    for (const char *program : kPrograms)
        if (!QFileInfo::exists(buildDir() + QStringLiteral("/bin/") + QLatin1String(program)))
            return QStringLiteral("the programs are not all built, so the tree cannot be installed");
    return {};
}

InstalledWorld::InstalledWorld() : mUser(TestUsers::first(nullptr)), mOldBundle(qgetenv(MainBundle::kBundleDirVariable))
{
    ensureApplication();
}

InstalledWorld::~InstalledWorld()
{
    if (mEngine && mEngine->state() != QProcess::NotRunning) {
        mEngine->terminate();
        if (!mEngine->waitForFinished(10000))
            mEngine->kill();
        mEngine->waitForFinished(10000);
    }
    if (mOldBundle.isEmpty())
        qunsetenv(MainBundle::kBundleDirVariable);
    else
        qputenv(MainBundle::kBundleDirVariable, mOldBundle);
    reloadZPLocalizedStringTable();
}

QString InstalledWorld::root() const
{
    return mDir.path();
}

QString InstalledWorld::home() const
{
    return root() + QStringLiteral("/home/") + profile();
}

QString InstalledWorld::installed(const QString &path) const
{
    return root() + path;
}

QString InstalledWorld::bundle(const QString &application) const
{
    return installed(QStringLiteral("/usr/share/") + application);
}

QString InstalledWorld::tableValue(const QString &application, const QString &key) const
{
    return PropertyList::readDictionary(bundle(application) + QStringLiteral("/Localizable.plist")).value(key).toString();
}

bool InstalledWorld::install(QString *error)
{
    if (!mDir.isValid() || !mUser) {
        *error = QStringLiteral("no temporary root or no test user");
        return false;
    }
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral("cmake"), {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), installed(QStringLiteral("/usr"))});
    if (!cmake.waitForFinished(300000) || cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0) {
        *error = QStringLiteral("cmake --install failed: ") + QString::fromLocal8Bit(cmake.readAll());
        return false;
    }
    for (const char *application : {"ZazivurAvevez", "Quarvel", "VurivevAzoveri"})
        if (!moveRoots(QLatin1String(application), error))
            return false;
    if (!writeUsers(error))
        return false;
    // As systemd makes them for the engine's unit: root's, readable by everyone, writable by root,
    // in folders (var, var/lib) everyone enters as on a machine, whatever our umask.
    for (const char *state : kStateRoots) {
        QString folder = root();
        for (const QString &name : QString::fromLatin1(state).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            folder += QLatin1Char('/') + name;
            if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0755) != 0) {
                *error = QStringLiteral("cannot make ") + folder;
                return false;
            }
        }
    }
    TestUsers::allowTraversal(root());
    ::chmod(QFile::encodeName(installed(QStringLiteral("/home"))).constData(), 0755);
    if (!TestUsers::makeOwnedFolder(*mUser, home())) {
        *error = QStringLiteral("cannot make the user's home");
        return false;
    }
    return true;
}

bool InstalledWorld::moveRoots(const QString &application, QString *error) const
{
    const QString file = bundle(application) + QStringLiteral("/Localizable.plist");
    QVariantMap table = PropertyList::readDictionary(file);
    if (table.isEmpty()) {
        *error = QStringLiteral("no installed table at ") + file;
        return false;
    }
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            continue;
        const QString value = it.value().toString();
        bool state = false;
        for (const char *root : kStateRoots)
            state = state || value.startsWith(QLatin1String(root));
        // Only what the install put there moves: a system program in /usr/bin stays.
        const bool ours = value.startsWith(QLatin1String("/usr/")) && QFileInfo::exists(installed(value));
        if (state || ours)
            it.value() = installed(value);
    }
    // The homes' root: a profile's home is <root>/home/<profile>, as /home/<profile> would be.
    table.insert(QStringLiteral("ProfileHomeFolderPath"), installed(QStringLiteral("/home/%@")));
    // The machine's accounts as the engine sees them (see writeUsers).
    if (application == QLatin1String("ZazivurAvevez"))
        table.insert(QStringLiteral("UsersFilePath"), installed(QStringLiteral("/etc/passwd")));
    // Everyone reads an installed table, as the package installs it.
    if (!PropertyList::write(file, table) || ::chmod(QFile::encodeName(file).constData(), 0644) != 0) {
        *error = QStringLiteral("cannot write ") + file;
        return false;
    }
    return true;
}

bool InstalledWorld::writeUsers(QString *error) const
{
    // The test accounts may not log in to the machine; here the test user is the person at the
    // desk, with a login shell, as the engine's scheduler looks only at such accounts.
    const QString file = installed(QStringLiteral("/etc/passwd"));
    const QByteArray users = QStringLiteral("root:x:0:0::%1:/bin/sh\n%2:x:%3:%4::%5:/bin/sh\n")
                                 .arg(installed(QStringLiteral("/root")), profile())
                                 .arg(mUser->uid)
                                 .arg(mUser->gid)
                                 .arg(home())
                                 .toLocal8Bit();
    QString why;
    if (!QDir().mkpath(QFileInfo(file).path()) || !SafeFile::replace(file, users, 0644, &why)) {
        *error = QStringLiteral("cannot write %1: %2").arg(file, why);
        return false;
    }
    return true;
}

bool InstalledWorld::recordSignIn(const QString &account) const
{
    const QString file = tableValue(QStringLiteral("ZazivurAvevez"), QStringLiteral("ProfileAccountsFilePath"));
    const QVariantMap record{{profile(), QVariantMap{{QStringLiteral("account"), account},
                                                      {QStringLiteral("uid"), qlonglong(mUser->uid)},
                                                      {QStringLiteral("serviceAccepted"), true}}}};
    // The engine's own file: root's, 0600.
    return !file.isEmpty() && PropertyList::write(file, record) &&
           ::chmod(QFile::encodeName(file).constData(), 0600) == 0;
}

bool InstalledWorld::recordRecentStart() const
{
    const QString file = tableValue(QStringLiteral("ZazivurAvevez"), QStringLiteral("RemoteLoginCount"));
    const QVariantMap record{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTime().addSecs(-10)}};
    // The engine's machine-wide file: root's, 0644.
    return !file.isEmpty() && PropertyList::write(file, record) && ::chmod(QFile::encodeName(file).constData(), 0644) == 0;
}

bool InstalledWorld::startService(QString *error)
{
    mService = std::make_unique<LoopbackService>();
    // A second port for the engines' retries, as an installation beside the service has it: the
    // tables below name it with the service's other ports.
    mService->setServeArguments({QStringLiteral("--extra-port"), QStringLiteral("0")});
    if (!mService->start()) {
        *error = QStringLiteral("the stand-in service did not start");
        return false;
    }
    // The service's own authority lies in its private store: the world's copy is everyone's to read,
    // as an installed authority is.
    const QString authority = root() + QStringLiteral("/ca.pem");
    QFile::remove(authority);
    if (!QFile::copy(mService->caPath(), authority) || ::chmod(QFile::encodeName(authority).constData(), 0644) != 0) {
        *error = QStringLiteral("cannot copy the service's authority");
        return false;
    }
    // The installed transfer engine trusts the authorities of its own trust folder.
    const QString trust = installed(QStringLiteral("/usr/share/standins/trust"));
    QDir().mkpath(trust);
    // The engine reads it as the profile's user, whatever our umask made of the folders.
    for (const QString &folder : {QFileInfo(trust).path(), trust})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    QFile::remove(trust + QStringLiteral("/service.pem"));
    if (!QFile::copy(authority, trust + QStringLiteral("/service.pem")) ||
        ::chmod(QFile::encodeName(trust + QStringLiteral("/service.pem")).constData(), 0644) != 0) {
        *error = QStringLiteral("cannot give the transfer engine the service's authority");
        return false;
    }
    // Server addresses are settings, not paths: every host the programs call and the console's
    // socket are the stand-in's on 127.0.0.1, trusted through its authority.
    QVariantMap settings = mService->bundleOverrides();
    for (auto it = settings.begin(); it != settings.end(); ++it)
        if (it.value().toString() == mService->caPath())
            it.value() = authority;
    settings.insert(QStringLiteral("RemoteManagePort"), QString::number(ConsoleStandin(*mService).port()));
    for (const char *application : {"ZazivurAvevez", "Quarvel", "VurivevAzoveri"}) {
        const QString file = bundle(QLatin1String(application)) + QStringLiteral("/Localizable.plist");
        QVariantMap table = PropertyList::readDictionary(file);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            table.insert(it.key(), it.value());
        if (!PropertyList::write(file, table) || ::chmod(QFile::encodeName(file).constData(), 0644) != 0) {
            *error = QStringLiteral("cannot write ") + file;
            return false;
        }
    }
    return true;
}

QString InstalledWorld::engineOutput() const
{
    if (mEngine)
        mEngineLog += mEngine->readAll();
    return QString::fromLocal8Bit(mEngineLog);
}

QString InstalledWorld::builtProgram(const QString &program)
{
    return buildDir() + QStringLiteral("/bin/") + program;
}

std::unique_ptr<QProcess> InstalledWorld::startAsApplication(const QString &program, const QStringList &arguments) const
{
    return startAsUser(QStringLiteral("Quarvel"), program, arguments);
}

std::unique_ptr<QProcess> InstalledWorld::startAsMonitor(const QString &program, const QStringList &arguments) const
{
    return startAsUser(QStringLiteral("VurivevAzoveri"), program, arguments);
}

std::unique_ptr<QProcess> InstalledWorld::startAsUser(const QString &application, const QString &program,
                                                      const QStringList &arguments) const
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(MainBundle::kBundleDirVariable), bundle(application));
    // The user's own runtime and temporary folders inside the world: without them Qt makes
    // "runtime-<user>" at the top of /tmp and leaves it there.
    const QString runtime = home() + QStringLiteral("/.runtime");
    (void)TestUsers::makeOwnedFolder(*mUser, runtime);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
    // The session's own variables (its bus, its runtime folder) where the test set them.
    environment.insert(mSession);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setWorkingDirectory(home());
    process->start(QStringLiteral("setpriv"),
                   QStringList{QStringLiteral("--reuid=%1").arg(mUser->uid), QStringLiteral("--regid=%1").arg(mUser->gid),
                               QStringLiteral("--init-groups"), QStringLiteral("--"),
                               program.startsWith(QLatin1Char('/')) ? program : buildDir() + QStringLiteral("/bin/") + program} +
                       arguments);
    return process;
}

bool InstalledWorld::startEngine(QString *error)
{
    QString program = installed(QStringLiteral("/usr/sbin/ZazivurAvevez"));
    if (!QFileInfo::exists(program))
        program = installed(QStringLiteral("/usr/bin/ZazivurAvevez"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The engine finds its table beside itself, as an installed one does.
    environment.remove(QString::fromLatin1(MainBundle::kBundleDirVariable));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Root's home of the world: what the engine keeps under "~" stays in it, not in the machine's.
    const QString rootHome = installed(QStringLiteral("/root"));
    QDir().mkpath(rootHome);
    QFile::setPermissions(rootHome, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("HOME"), rootHome);
    // A port file a previous engine of the world left names a port nobody serves any more.
    const QString portFile = tableValue(QStringLiteral("ZazivurAvevez"), QStringLiteral("TCPPortFile"));
    QFile::remove(portFile);
    engineOutput();
    mEngine = std::make_unique<QProcess>();
    mEngine->setProcessEnvironment(environment);
    mEngine->setProcessChannelMode(QProcess::MergedChannels);
    mEngine->start(program, {});
    if (!mEngine->waitForStarted(30000)) {
        *error = QStringLiteral("the installed engine did not start: ") + mEngine->errorString();
        return false;
    }
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && mEngine->state() == QProcess::Running) {
        mPort = quint16(PropertyList::readDictionary(portFile).value(QStringLiteral("port")).toUInt());
        if (mPort != 0)
            return true;
        mEngine->waitForReadyRead(100);
    }
    *error = QStringLiteral("the installed engine wrote no port file at %1: %2")
                 .arg(portFile, engineOutput());
    return false;
}

int InstalledWorld::stopEngine(int signal, int timeoutMs)
{
    if (!mEngine || mEngine->state() != QProcess::Running)
        return -1;
    ::kill(pid_t(mEngine->processId()), signal);
    if (!mEngine->waitForFinished(timeoutMs))
        return -1;
    engineOutput();
    return mEngine->exitStatus() == QProcess::NormalExit ? mEngine->exitCode() : -1;
}

void InstalledWorld::actAsEngine() const
{
    qputenv(MainBundle::kBundleDirVariable, QFile::encodeName(bundle(QStringLiteral("ZazivurAvevez"))));
    MainBundle::setApplication(MainBundle::Application::Engine);
    reloadZPLocalizedStringTable();
}

int InstalledWorld::asApplication(const std::function<int()> &work) const
{
    return asUser(QStringLiteral("Quarvel"), work);
}

int InstalledWorld::asMonitor(const std::function<int()> &work) const
{
    return asUser(QStringLiteral("VurivevAzoveri"), work);
}

int InstalledWorld::asUser(const QString &application, const std::function<int()> &work) const
{
    const QByteArray homeFolder = QFile::encodeName(home());
    const QByteArray table = QFile::encodeName(bundle(application));
    const MainBundle::Application which =
        application == QLatin1String("Quarvel") ? MainBundle::Application::Windowed : MainBundle::Application::Monitor;
    return TestUsers::runAs(*mUser, [&] {
        ::setenv("HOME", homeFolder.constData(), 1);
        ::setenv(MainBundle::kBundleDirVariable, table.constData(), 1);
        MainBundle::setApplication(which);
        reloadZPLocalizedStringTable();
        return work();
    });
}
