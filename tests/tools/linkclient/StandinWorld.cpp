#include "tests/tools/linkclient/StandinWorld.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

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

// The service and the engine end with the world's process, however it ends.
void endWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

StandinWorld::StandinWorld(Options options) : mOptions(std::move(options))
{
    // ZP_DEMO_PROFILE names another account of the machine to play the desktop user (the engine
    // stays root): its home in the world becomes that account's.
    const QString other = qEnvironmentVariable("ZP_DEMO_PROFILE");
    const passwd *entry = other.isEmpty() ? getpwuid(getuid()) : getpwnam(other.toLocal8Bit().constData());
    mProfile = entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
    if (entry && entry->pw_uid != getuid()) {
        mProfileUid = entry->pw_uid;
        mProfileGid = entry->pw_gid;
    }
}

void StandinWorld::giveHomeToProfile() const
{
    if (mProfileUid == uid_t(-1))
        return;
    QStringList paths{home()};
    QDirIterator it(home(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : std::as_const(paths))
        if (::lchown(QFile::encodeName(path).constData(), mProfileUid, mProfileGid) != 0)
            qWarning("cannot give %s to the demo profile", qPrintable(path));
}

StandinWorld::~StandinWorld()
{
    stopAll();
}

bool StandinWorld::writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (permissions)
        file.setPermissions(permissions);
    return file.write(bytes) == bytes.size();
}

QString StandinWorld::prepare()
{
    QDir(mOptions.folder).removeRecursively();
    if (!QDir().mkpath(mOptions.folder))
        return QStringLiteral("cannot make ") + mOptions.folder;
    for (const auto step : {&StandinWorld::startService, &StandinWorld::makeAccount, &StandinWorld::writeBundle})
        if (const QString error = (this->*step)(); !error.isEmpty())
            return error;
    writeAccountFiles();
    return {};
}

QString StandinWorld::startService()
{
    mService = std::make_unique<QProcess>();
    mService->setProcessChannelMode(QProcess::SeparateChannels);
    endWithParent(*mService);
    // A second port answers the engine's retried runs, as the first does.
    mService->start(mOptions.binDir + QStringLiteral("/standin-service"),
                    {QStringLiteral("serve"), QStringLiteral("--store"), path(QStringLiteral("store")),
                     QStringLiteral("--extra-port"), QStringLiteral("0")});
    if (!mService->waitForStarted(10000))
        return QStringLiteral("the stand-in service did not start: ") + mService->errorString();
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (!mService->canReadLine() && !mService->waitForReadyRead(500))
            continue;
        const QString line = QString::fromUtf8(mService->readLine()).trimmed();
        if (line.startsWith(QLatin1String("listening 127.0.0.1:"))) {
            mServicePort = quint16(line.section(QLatin1Char(':'), -1).toUInt());
            QFile info(path(QStringLiteral("store/service.json")));
            if (info.open(QIODevice::ReadOnly))
                mRetryPort = quint16(
                    QJsonDocument::fromJson(info.readAll())[QStringLiteral("ports")].toArray().at(1).toInt());
            if (mServicePort != 0 && mRetryPort != 0)
                return {};
            break;
        }
    }
    return QStringLiteral("the stand-in service did not say where it listens");
}

QString StandinWorld::makeAccount()
{
    const QString secret = path(QStringLiteral("account-password"));
    if (!writeFile(secret, mOptions.password.toUtf8(), QFile::ReadOwner | QFile::WriteOwner))
        return QStringLiteral("the account's password file could not be written");
    QProcess account;
    account.start(mOptions.binDir + QStringLiteral("/standin-service"),
                  {QStringLiteral("account"), QStringLiteral("--store"), path(QStringLiteral("store")),
                   QStringLiteral("--user"), mOptions.user, QStringLiteral("--password-file"), secret});
    const bool made = account.waitForFinished(30000) && account.exitCode() == 0;
    // The password file goes whether or not the account was made.
    QFile::remove(secret);
    if (!made)
        return QStringLiteral("the account could not be made: ") + QString::fromUtf8(account.readAllStandardError());
    return {};
}

QString StandinWorld::writeBundle()
{
    const QString source = mOptions.binDir + QStringLiteral("/../share/ZazivurAvevez/Localizable.plist");
    const QVariantMap original = PropertyList::readDictionary(source);
    if (original.isEmpty())
        return QStringLiteral("no configuration table at ") + source;
    // Every machine-wide place of the engine moves into the world's folder.
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        const QString value = it.value().toString();
        mTable.insert(it.key(),
                      value.startsWith(QLatin1Char('/')) ? path(QStringLiteral("root")) + value : it.value());
    }
    mTable.insert(QStringLiteral("ExecuterPathVorn"), mOptions.binDir + QStringLiteral("/qvornutil"));
    mTable.insert(QStringLiteral("ExecuterPathDedupVorn"), mOptions.binDir + QStringLiteral("/qvornutil-dedup"));
    mTable.insert(QStringLiteral("ProfileHomeFolderPath"), path(QStringLiteral("homes/%@")));
    mTable.insert(QStringLiteral("EngineRetryPort"), QString::number(mRetryPort));
    // Every address of the service is the stand-in's (the application signs in through the storage
    // and web addresses, not only the account server's).
    for (const char *key : {"AccountServerURL", "AccountWebServerURL", "SyncStorageServerURL", "SyncWebServerURL",
                            "PingServerURL", "WebSiteURL"})
        mTable.insert(QLatin1String(key), QStringLiteral("https://127.0.0.1:%1").arg(mServicePort));
    // The service's store is its own (0700): the desktop user's programs trust a copy beside the table.
    QDir().mkpath(path(QStringLiteral("bundle")));
    QFile::remove(path(QStringLiteral("bundle/ca.pem")));
    if (!QFile::copy(path(QStringLiteral("store/tls/ca.pem")), path(QStringLiteral("bundle/ca.pem"))))
        return QStringLiteral("cannot copy the service's certificate authority");
    QFile::setPermissions(path(QStringLiteral("bundle/ca.pem")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    mTable.insert(QStringLiteral("TrustedCACertificatesPath"), path(QStringLiteral("bundle/ca.pem")));
    mTable.insert(QStringLiteral("PinnedRootCertificatePath"), path(QStringLiteral("bundle/ca.pem")));
    mTable.insert(mOptions.tableExtras);
    if (mProfileUid != uid_t(-1)) {
        // The engine looks for schedules only of accounts one may log in to: the account playing
        // the profile (a test account, without a login shell) is listed as one in the world.
        const QString users = path(QStringLiteral("root/etc/passwd"));
        const QByteArray line = QStringLiteral("%1:x:%2:%3::%4:/bin/sh\n")
                                    .arg(mProfile)
                                    .arg(mProfileUid)
                                    .arg(mProfileGid)
                                    .arg(home())
                                    .toLocal8Bit();
        if (!writeFile(users, line))
            return QStringLiteral("cannot write ") + users;
        mTable.insert(QStringLiteral("UsersFilePath"), users);
    }
    // The log folder exists in an installation: the engine's traces land there.
    QDir().mkpath(QFileInfo(mTable.value(QStringLiteral("DaemonTraceFilePath")).toString()).absolutePath());
    QDir().mkpath(path(QStringLiteral("bundle")));
    if (PropertyList::write(path(QStringLiteral("bundle/Localizable.plist")), mTable))
        return {};
    return QStringLiteral("cannot write the engine's configuration table");
}

QString StandinWorld::tableValue(const QString &key, const QStringList &arguments) const
{
    QString value = fill(mTable.value(key).toString(), arguments);
    if (value.startsWith(QLatin1String("~/")))
        value = path(QStringLiteral("engine-home")) + value.mid(1);
    QDir().mkpath(QFileInfo(value).absolutePath());
    return value;
}

void StandinWorld::writeAccountFiles()
{
    const QString &user = mOptions.user;
    const QString &password = mOptions.password;
    PropertyList::write(tableValue(QStringLiteral("LoginDetailsFilePath"), {home(), user}),
                        QVariantMap{{QStringLiteral("isVorn"), true},
                                    {QStringLiteral("Username"), user},
                                    {QStringLiteral("Password"), password},
                                    {QStringLiteral("EPassword"),
                                     encryptedString(QStringLiteral("QVE1") +
                                                     QString::fromLatin1(password.toUtf8().toBase64()))},
                                    {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")},
                                    {QStringLiteral("serverIP"), QStringLiteral("127.0.0.1")}});
    // As the windowed application's sign-in leaves it: the engine and the monitor take the account
    // from "QuarvelUsername" (without it no scheduled job of the profile runs).
    PropertyList::write(home() + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist"),
                        QVariantMap{{QStringLiteral("QuarvelUsername"), user},
                                    {QStringLiteral("Username"), user},
                                    {QStringLiteral("UserAtServer"), user + QStringLiteral("@127.0.0.1")},
                                    {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")},
                                    {QStringLiteral("vornsrvrport"), QString::number(mServicePort)}});
    // The application marks a storage-service account so in the profile's folder.
    PropertyList::write(home() + QStringLiteral("/.local/share/Quarvel/") + user + QStringLiteral("/VornUserDetails.plist"),
                        QVariantMap{{QStringLiteral("isVornUser"), QStringLiteral("1")}});
    if (!mOptions.accountSettings.isEmpty())
        PropertyList::write(tableValue(QStringLiteral("ApplicationUserDefault"), {home()}),
                            QVariantMap{{user, mOptions.accountSettings}});
    // A storage account without deduplication, in the profile's own copy of the account information.
    PropertyList::write(home() + QStringLiteral("/.local/share/Quarvel/") + user +
                            QStringLiteral("/UserInfo.plist"),
                        QVariantMap{{QStringLiteral("dedup"), QStringLiteral("off")}});
    PropertyList::write(
        tableValue(QStringLiteral("MultiplePCStateFilePath")),
        QVariantMap{{user, QVariantMap{{QStringLiteral("MultipleMacFolderName"), mOptions.computer}}}});
}

void StandinWorld::writeBackupSet(const QStringList &paths) const
{
    PropertyList::write(tableValue(QStringLiteral("BackupsetPath"), {home(), mOptions.user}),
                        QVariantList(paths.cbegin(), paths.cend()));
}

void StandinWorld::writeRestoreSet(const QString &folder) const
{
    PropertyList::write(
        tableValue(QStringLiteral("RestoreSetSizePath"), {home(), mOptions.user}),
        QVariantList{QVariantMap{{QStringLiteral("FileName"), QLatin1Char('/') + mOptions.computer + folder},
                                 {QStringLiteral("FileType"), QStringLiteral("Folder")}}});
}

QString StandinWorld::startEngine()
{
    giveHomeToProfile();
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
    if (!mEngine->waitForStarted(10000))
        return QStringLiteral("the engine did not start: ") + mEngine->errorString();
    const QString portFile = tableValue(QStringLiteral("TCPPortFile"));
    QDeadlineTimer deadline(30000);
    quint16 port = 0;
    while (!deadline.hasExpired() && port == 0 && mEngine->state() == QProcess::Running) {
        port = quint16(PropertyList::readDictionary(portFile).value(QStringLiteral("port")).toUInt());
        if (port == 0)
            QThread::msleep(100);
    }
    if (port == 0 || !mClient.connectToEngine(port))
        return QStringLiteral("the engine's local link could not be reached (see %1)")
            .arg(path(QStringLiteral("engine-output.txt")));
    mEnginePort = port;
    // The profile signs in with the account its sign-in details name, then binds this connection as
    // its windowed application: the engine lets a profile act only for the account it signed in with.
    const QVariantMap names{{QStringLiteral("profileName"), mProfile}, {QStringLiteral("quarvelUserName"), mOptions.user}};
    if (mClient.send(QStringLiteral("NormalLogin"), names) && mClient.send(QStringLiteral("PingMessage"), names))
        return {};
    return QStringLiteral("the engine's local link refused the sign-in: ") + mClient.errorString();
}

QVariantMap StandinWorld::details(int type, int detailed, const QVariantMap &operationData) const
{
    return {{QStringLiteral("operationType"), type},  {QStringLiteral("operationDetailedType"), detailed},
            {QStringLiteral("actionType"), 0},        {QStringLiteral("operationStartType"), 0},
            {QStringLiteral("serverType"), 0},        {QStringLiteral("profileName"), mProfile},
            {QStringLiteral("userName"), mOptions.user}, {QStringLiteral("operationData"), operationData}};
}

void StandinWorld::stopAll()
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
