#include "EngineWorld.h"

#include "categories/ZephaneExtension.h"
#include "platform/PropertyList.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (permissions)
        file.setPermissions(permissions);
    return file.write(bytes) == bytes.size();
}

QString fill(QString format, const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        const qsizetype at = format.indexOf(QStringLiteral("%@"));
        if (at < 0)
            break;
        format.replace(at, 2, argument);
    }
    return format;
}

// The service and the engine end with the benchmark, however it ends.
void endWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

const QString kComputer = QStringLiteral("BenchMachine");
// An operation of the largest tree still ends well within this.
constexpr int kOperationTimeoutMs = 3 * 60 * 60 * 1000;

} // namespace

EngineWorld::EngineWorld(Options options) : mOptions(std::move(options))
{
    const passwd *entry = getpwuid(getuid());
    mProfile = entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}

EngineWorld::~EngineWorld()
{
    stopAll();
}

QString EngineWorld::start()
{
    QDir(mOptions.folder).removeRecursively();
    if (!QDir().mkpath(mOptions.folder))
        return QStringLiteral("cannot make ") + mOptions.folder;
    if (!startService() || !makeAccount() || !writeBundle())
        return mError;
    writeAccountFiles();
    if (!startEngine())
        return mError;
    return {};
}

QString EngineWorld::treeFolder(const QString &name) const
{
    return home() + QStringLiteral("/Documents/") + name;
}

void EngineWorld::setBackupSet(const QStringList &paths)
{
    PropertyList::write(tableValue(QStringLiteral("BackupsetPath"), {home(), mUser}),
                        QVariantList(paths.cbegin(), paths.cend()));
}

bool EngineWorld::startService()
{
    mService = std::make_unique<QProcess>();
    mService->setProcessChannelMode(QProcess::SeparateChannels);
    endWithParent(*mService);
    mService->start(mOptions.binDir + QStringLiteral("/standin-service"),
                    {QStringLiteral("serve"), QStringLiteral("--store"), path(QStringLiteral("store"))});
    if (!mService->waitForStarted(10000)) {
        mError = QStringLiteral("the stand-in service did not start: ") + mService->errorString();
        return false;
    }
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (!mService->canReadLine() && !mService->waitForReadyRead(500))
            continue;
        const QString line = QString::fromUtf8(mService->readLine()).trimmed();
        if (line.startsWith(QLatin1String("listening 127.0.0.1:"))) {
            mServicePort = quint16(line.section(QLatin1Char(':'), -1).toUInt());
            return mServicePort != 0;
        }
    }
    mError = QStringLiteral("the stand-in service did not say where it listens");
    return false;
}

bool EngineWorld::makeAccount()
{
    const QString secret = path(QStringLiteral("account-password"));
    if (!writeFile(secret, mPassword.toUtf8(), QFile::ReadOwner | QFile::WriteOwner))
        return false;
    QProcess account;
    account.start(mOptions.binDir + QStringLiteral("/standin-service"),
                  {QStringLiteral("account"), QStringLiteral("--store"), path(QStringLiteral("store")),
                   QStringLiteral("--user"), mUser, QStringLiteral("--password-file"), secret});
    const bool made = account.waitForFinished(30000) && account.exitCode() == 0;
    QFile::remove(secret);
    if (!made)
        mError = QStringLiteral("the account could not be made: ") +
                 QString::fromUtf8(account.readAllStandardError());
    return made;
}

bool EngineWorld::writeBundle()
{
    const QString source = mOptions.binDir + QStringLiteral("/../share/ZazivurAvevez/Localizable.plist");
    const QVariantMap original = PropertyList::readDictionary(source);
    if (original.isEmpty()) {
        mError = QStringLiteral("no configuration table at ") + source;
        return false;
    }
    // Every machine-wide place of the engine moves into the world's folder.
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        const QString value = it.value().toString();
        mTable.insert(it.key(),
                      value.startsWith(QLatin1Char('/')) ? path(QStringLiteral("root")) + value : it.value());
    }
    mTable.insert(QStringLiteral("ExecuterPathVorn"), mOptions.binDir + QStringLiteral("/qvornutil"));
    mTable.insert(QStringLiteral("ExecuterPathDedupVorn"),
                  mOptions.binDir + QStringLiteral("/qvornutil-dedup"));
    mTable.insert(QStringLiteral("ProfileHomeFolderPath"), path(QStringLiteral("homes/%@")));
    mTable.insert(QStringLiteral("AccountServerURL"),
                  QStringLiteral("https://127.0.0.1:%1").arg(mServicePort));
    mTable.insert(QStringLiteral("TrustedCACertificatesPath"), path(QStringLiteral("store/tls/ca.pem")));
    if (!mOptions.pacingFile.isEmpty())
        mTable.insert(QStringLiteral("EnginePacingFilePath"), mOptions.pacingFile);
    // The log folder exists in an installation: the engine's traces land there.
    QDir().mkpath(QFileInfo(mTable.value(QStringLiteral("DaemonTraceFilePath")).toString()).absolutePath());
    QDir().mkpath(path(QStringLiteral("bundle")));
    if (PropertyList::write(path(QStringLiteral("bundle/Localizable.plist")), mTable))
        return true;
    mError = QStringLiteral("cannot write the engine's configuration table");
    return false;
}

QString EngineWorld::tableValue(const QString &key, const QStringList &arguments) const
{
    QString value = fill(mTable.value(key).toString(), arguments);
    if (value.startsWith(QLatin1String("~/")))
        value = path(QStringLiteral("engine-home")) + value.mid(1);
    QDir().mkpath(QFileInfo(value).absolutePath());
    return value;
}

void EngineWorld::writeAccountFiles()
{
    PropertyList::write(tableValue(QStringLiteral("LoginDetailsFilePath"), {home(), mUser}),
                        QVariantMap{{QStringLiteral("isVorn"), true},
                                    {QStringLiteral("Username"), mUser},
                                    {QStringLiteral("Password"), mPassword},
                                    {QStringLiteral("EPassword"),
                                     encryptedString(QStringLiteral("QVE1") +
                                                     QString::fromLatin1(mPassword.toUtf8().toBase64()))},
                                    {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")},
                                    {QStringLiteral("serverIP"), QStringLiteral("127.0.0.1")}});
    PropertyList::write(home() + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist"),
                        QVariantMap{{QStringLiteral("Username"), mUser},
                                    {QStringLiteral("vornsrvrport"), QString::number(mServicePort)}});
    // A storage account without deduplication.
    PropertyList::write(tableValue(QStringLiteral("UserInfoPath"), {mUser}),
                        QVariantMap{{QStringLiteral("dedup"), QStringLiteral("off")}});
    PropertyList::write(
        tableValue(QStringLiteral("MultiplePCStateFilePath")),
        QVariantMap{{mUser, QVariantMap{{QStringLiteral("MultipleMacFolderName"), kComputer}}}});
}

bool EngineWorld::startEngine()
{
    mEngine = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZP_BUNDLE_DIR"), path(QStringLiteral("bundle")));
    environment.insert(QStringLiteral("ZP_CONSOLE_USER"), mProfile);
    environment.insert(QStringLiteral("HOME"), path(QStringLiteral("engine-home")));
    mEngine->setProcessEnvironment(environment);
    endWithParent(*mEngine);
    mEngine->setStandardOutputFile(path(QStringLiteral("engine-output.txt")));
    mEngine->setStandardErrorFile(path(QStringLiteral("engine-output.txt")), QIODevice::Append);
    mEngine->start(mOptions.binDir + QStringLiteral("/ZazivurAvevez"), {});
    if (!mEngine->waitForStarted(10000)) {
        mError = QStringLiteral("the engine did not start: ") + mEngine->errorString();
        return false;
    }
    const QString portFile = tableValue(QStringLiteral("TCPPortFile"));
    QDeadlineTimer deadline(30000);
    quint16 port = 0;
    while (!deadline.hasExpired() && port == 0 && mEngine->state() == QProcess::Running) {
        port = quint16(PropertyList::readDictionary(portFile).value(QStringLiteral("port")).toUInt());
        if (port == 0)
            QThread::msleep(100);
    }
    if (port == 0 || !mClient.connectToEngine(port)) {
        mError = QStringLiteral("the engine's local link could not be reached (see %1)")
                     .arg(path(QStringLiteral("engine-output.txt")));
        return false;
    }
    // The profile signs in with the account, then binds this connection as its windowed application.
    const QVariantMap names{{QStringLiteral("profileName"), mProfile},
                            {QStringLiteral("quarvelUserName"), mUser}};
    if (mClient.send(QStringLiteral("NormalLogin"), names) &&
        mClient.send(QStringLiteral("PingMessage"), names))
        return true;
    mError = QStringLiteral("the engine's local link refused the sign-in: ") + mClient.errorString();
    return false;
}

QVariantMap EngineWorld::details(int type, int detailed, const QVariantMap &operationData) const
{
    return {{QStringLiteral("operationType"), type}, {QStringLiteral("operationDetailedType"), detailed},
            {QStringLiteral("actionType"), 0},       {QStringLiteral("operationStartType"), 0},
            {QStringLiteral("serverType"), 0},       {QStringLiteral("profileName"), mProfile},
            {QStringLiteral("userName"), mUser},     {QStringLiteral("operationData"), operationData}};
}

EngineWorld::Outcome EngineWorld::runOperation(const QVariantMap &request)
{
    Outcome outcome;
    QElapsedTimer clock;
    clock.start();
    if (!mClient.send(QStringLiteral("clientCoreOperation"), request))
        return outcome;
    QVariantMap completion;
    outcome.completed = mClient.waitFor(
        [&](const QVariantMap &frame) {
            const QVariantMap progress = LinkClient::progressOf(frame);
            if (progress.value(QStringLiteral("progressType")).toInt() != 6 || progress.isEmpty())
                return false;
            completion = progress.value(QStringLiteral("operationData")).toMap();
            return true;
        },
        kOperationTimeoutMs);
    outcome.seconds = double(clock.nsecsElapsed()) / 1e9;
    outcome.status = completion.value(QStringLiteral("completionStatus"), -1).toInt();
    outcome.stats = completion.value(QStringLiteral("statsData")).toMap();
    // The engine lets the operation's slot go just after its completion message: the next request
    // would otherwise find it still taken.
    QThread::msleep(1500);
    return outcome;
}

EngineWorld::Outcome EngineWorld::backUp()
{
    return runOperation(details(0, 0, {}));
}

EngineWorld::Outcome EngineWorld::restore(const QString &folder, const QString &into)
{
    // The restore set as the windowed application leaves it: the folder as the account holds it,
    // below this computer's folder.
    PropertyList::write(
        tableValue(QStringLiteral("RestoreSetSizePath"), {home(), mUser}),
        QVariantList{QVariantMap{{QStringLiteral("FileName"), QLatin1Char('/') + kComputer + folder},
                                 {QStringLiteral("FileType"), QStringLiteral("Folder")}}});
    return runOperation(details(2, 2, {{QStringLiteral("restoreLocation"), into}}));
}

void EngineWorld::stopAll()
{
    for (auto *process : {mEngine.get(), mService.get()}) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}
