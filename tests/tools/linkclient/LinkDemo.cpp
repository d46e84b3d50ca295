#include "LinkDemo.h"

#include "FileTree.h"
#include "categories/ZephaneExtension.h"
#include "platform/PropertyList.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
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

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// The service and the engine end with the demo, however the demo ends.
void endWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

const QString kComputer = QStringLiteral("DemoMachine");

} // namespace

QString LinkDemo::remoteSample() const
{
    return QLatin1Char('/') + kComputer + mSample;
}

LinkDemo::LinkDemo(QString folder, QString binDir)
    : mFolder(std::move(folder)), mBinDir(std::move(binDir)), mOut(stdout)
{
    const passwd *entry = getpwuid(getuid());
    mProfile = entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}

LinkDemo::~LinkDemo()
{
    stopAll();
}

int LinkDemo::run()
{
    QDir(mFolder).removeRecursively();
    if (!QDir().mkpath(mFolder)) {
        mOut << "Cannot make the demo folder " << mFolder << Qt::endl;
        return 2;
    }
    mOut << "Demo folder: " << mFolder << Qt::endl;
    if (!startService() || !makeAccount() || !writeBundle())
        return 2;
    writeAccountFiles();
    makeSample();
    if (!startEngine())
        return 2;
    if (!backUp() || !restore())
        return 1;
    return compareRestored() ? 0 : 1;
}

int LinkDemo::serve()
{
    QDir(mFolder).removeRecursively();
    if (!QDir().mkpath(mFolder)) {
        mOut << "Cannot make the demo folder " << mFolder << Qt::endl;
        return 2;
    }
    if (!startService() || !makeAccount() || !writeBundle())
        return 2;
    writeAccountFiles();
    makeSample();
    if (!startEngine())
        return 2;
    mOut << "port-file=" << tableValue(QStringLiteral("TCPPortFile")) << Qt::endl;
    mOut << "profile=" << mProfile << Qt::endl;
    mOut << "account=" << mUser << Qt::endl;
    return 0;
}

bool LinkDemo::startService()
{
    mService = std::make_unique<QProcess>();
    mService->setProcessChannelMode(QProcess::SeparateChannels);
    endWithParent(*mService);
    mService->start(mBinDir + QStringLiteral("/standin-service"),
                    {QStringLiteral("serve"), QStringLiteral("--store"), path(QStringLiteral("store"))});
    if (!mService->waitForStarted(10000)) {
        mOut << "The stand-in service did not start: " << mService->errorString() << Qt::endl;
        return false;
    }
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (!mService->canReadLine() && !mService->waitForReadyRead(500))
            continue;
        const QString line = QString::fromUtf8(mService->readLine()).trimmed();
        if (line.startsWith(QLatin1String("listening 127.0.0.1:"))) {
            mServicePort = quint16(line.section(QLatin1Char(':'), -1).toUInt());
            mOut << "Stand-in service on 127.0.0.1:" << mServicePort << Qt::endl;
            return mServicePort != 0;
        }
    }
    mOut << "The stand-in service did not say where it listens." << Qt::endl;
    return false;
}

bool LinkDemo::makeAccount()
{
    const QString secret = path(QStringLiteral("account-password"));
    if (!writeFile(secret, mPassword.toUtf8(), QFile::ReadOwner | QFile::WriteOwner))
        return false;
    QProcess account;
    account.start(mBinDir + QStringLiteral("/standin-service"),
                  {QStringLiteral("account"), QStringLiteral("--store"), path(QStringLiteral("store")),
                   QStringLiteral("--user"), mUser, QStringLiteral("--password-file"), secret});
    if (!account.waitForFinished(30000) || account.exitCode() != 0) {
        mOut << "The demo account could not be made: " << account.readAllStandardError() << Qt::endl;
        return false;
    }
    QFile::remove(secret);
    mOut << "Demo account \"" << mUser << "\" made on the stand-in service." << Qt::endl;
    return true;
}

bool LinkDemo::writeBundle()
{
    const QString source = mBinDir + QStringLiteral("/../share/ZazivurAvevez/Localizable.plist");
    const QVariantMap original = PropertyList::readDictionary(source);
    if (original.isEmpty()) {
        mOut << "No configuration table at " << source << Qt::endl;
        return false;
    }
    // Every machine-wide place of the engine moves into the demo folder.
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        const QString value = it.value().toString();
        mTable.insert(it.key(), value.startsWith(QLatin1Char('/')) ? relocated(value) : it.value());
    }
    mTable.insert(QStringLiteral("ExecuterPathVorn"), mBinDir + QStringLiteral("/qvornutil"));
    mTable.insert(QStringLiteral("ExecuterPathDedupVorn"), mBinDir + QStringLiteral("/qvornutil-dedup"));
    mTable.insert(QStringLiteral("ProfileHomeFolderPath"), path(QStringLiteral("homes/%@")));
    mTable.insert(QStringLiteral("AccountServerURL"),
                  QStringLiteral("https://127.0.0.1:%1").arg(mServicePort));
    mTable.insert(QStringLiteral("TrustedCACertificatesPath"), path(QStringLiteral("store/tls/ca.pem")));
    QDir().mkpath(path(QStringLiteral("bundle")));
    return PropertyList::write(path(QStringLiteral("bundle/Localizable.plist")), mTable);
}

QString LinkDemo::tableValue(const QString &key, const QStringList &arguments) const
{
    QString value = fill(mTable.value(key).toString(), arguments);
    if (value.startsWith(QLatin1String("~/")))
        value = path(QStringLiteral("engine-home")) + value.mid(1);
    QDir().mkpath(QFileInfo(value).absolutePath());
    return value;
}

void LinkDemo::writeAccountFiles()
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

void LinkDemo::makeSample()
{
    mSample = home() + QStringLiteral("/Documents/Sample");
    mRestored = path(QStringLiteral("restored"));
    writeFile(mSample + QStringLiteral("/Notes/read me.txt"), "A sample folder, backed up and restored.\n");
    writeFile(mSample + QStringLiteral("/Notes/Grüße.txt"), "Non-ASCII names travel too.\n");
    writeFile(mSample + QStringLiteral("/Reports/2026/q4 \"final\".csv"), "quarter,total\nq4,42\n");
    QByteArray binary;
    for (int i = 0; i < 300000; ++i)
        binary.append(char((i * 7919) & 0xff));
    writeFile(mSample + QStringLiteral("/Pictures/photo.raw"), binary);
    PropertyList::write(tableValue(QStringLiteral("BackupsetPath"), {home(), mUser}), QVariantList{mSample});
    mOut << "Sample folder: " << mSample << " (" << FileTree::below(mSample, digestOf).size() << " files)"
         << Qt::endl;
}

bool LinkDemo::startEngine()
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
    mEngine->start(mBinDir + QStringLiteral("/ZazivurAvevez"), {});
    if (!mEngine->waitForStarted(10000)) {
        mOut << "The engine did not start: " << mEngine->errorString() << Qt::endl;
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
        mOut << "The engine's local link could not be reached (see "
             << path(QStringLiteral("engine-output.txt")) << ")." << Qt::endl;
        return false;
    }
    mOut << "Engine (process " << mEngine->processId() << ") serves its local link on 127.0.0.1:" << port
         << Qt::endl;
    // The profile signs in with the account its sign-in details name, then binds this connection as
    // its windowed application: the engine lets a profile act only for the account it signed in with.
    const QVariantMap names{{QStringLiteral("profileName"), mProfile},
                            {QStringLiteral("quarvelUserName"), mUser}};
    return mClient.send(QStringLiteral("NormalLogin"), names) &&
           mClient.send(QStringLiteral("PingMessage"), names);
}

QVariantMap LinkDemo::details(int type, int detailed, const QVariantMap &operationData) const
{
    return {{QStringLiteral("operationType"), type}, {QStringLiteral("operationDetailedType"), detailed},
            {QStringLiteral("actionType"), 0},       {QStringLiteral("operationStartType"), 0},
            {QStringLiteral("serverType"), 0},       {QStringLiteral("profileName"), mProfile},
            {QStringLiteral("userName"), mUser},     {QStringLiteral("operationData"), operationData}};
}

QVariantMap LinkDemo::runOperation(const QString &title, const QVariantMap &request)
{
    mOut << Qt::endl << title << Qt::endl;
    if (!mClient.send(QStringLiteral("clientCoreOperation"), request)) {
        mOut << "  the request could not be sent: " << mClient.errorString() << Qt::endl;
        return {};
    }
    QVariantMap completion;
    const bool done = mClient.waitFor(
        [&](const QVariantMap &frame) {
            const QVariantMap progress = LinkClient::progressOf(frame);
            if (progress.value(QStringLiteral("progressType")).toInt() != 6 || progress.isEmpty())
                return false;
            completion = progress.value(QStringLiteral("operationData")).toMap();
            return true;
        },
        10 * 60 * 1000,
        [&](const QVariantMap &frame) {
            const QVariantMap progress = LinkClient::progressOf(frame);
            if (progress.isEmpty())
                return;
            const QVariantMap data = progress.value(QStringLiteral("operationData")).toMap();
            switch (progress.value(QStringLiteral("progressType")).toInt()) {
            case 0:
                mOut << "  started" << Qt::endl;
                break;
            case 1: {
                const QVariantMap file = data.value(QStringLiteral("progressData")).toMap();
                const QString name =
                    file.value(QStringLiteral("filename"), file.value(QStringLiteral("fileName"))).toString();
                if (!name.isEmpty())
                    mOut << "  file " << name << Qt::endl;
                break;
            }
            case 2:
                mOut << "  every list handed to the transfer engine" << Qt::endl;
                break;
            case 3:
                mOut << "  retrying" << Qt::endl;
                break;
            default:
                break;
            }
        });
    if (!done) {
        mOut << "  no completion arrived." << Qt::endl;
        return {};
    }
    static const char *const statuses[] = {"success", "failure", "cancelled"};
    const int status = completion.value(QStringLiteral("completionStatus")).toInt();
    mOut << "  completed: " << (status >= 0 && status <= 2 ? statuses[status] : "unknown") << Qt::endl;
    const QVariantMap stats = completion.value(QStringLiteral("statsData")).toMap();
    for (auto it = stats.cbegin(); it != stats.cend(); ++it)
        mOut << "    " << it.key() << ": " << it.value().toString() << Qt::endl;
    return completion;
}

bool LinkDemo::backUp()
{
    const QVariantMap done = runOperation(QStringLiteral("Backing up the sample folder"), details(0, 0, {}));
    return !done.isEmpty() && done.value(QStringLiteral("completionStatus")).toInt() == 0;
}

bool LinkDemo::restore()
{
    // The restore set as the windowed application leaves it: the sample folder as the account
    // holds it, below this computer's folder.
    PropertyList::write(tableValue(QStringLiteral("RestoreSetSizePath"), {home(), mUser}),
                        QVariantList{QVariantMap{{QStringLiteral("FileName"), remoteSample()},
                                                 {QStringLiteral("FileType"), QStringLiteral("Folder")}}});
    const QVariantMap request = details(2, 2, {{QStringLiteral("restoreLocation"), mRestored}});
    const QVariantMap done = runOperation(QStringLiteral("Restoring it into ") + mRestored, request);
    return !done.isEmpty() && done.value(QStringLiteral("completionStatus")).toInt() == 0;
}

bool LinkDemo::compareRestored()
{
    const QMap<QString, QByteArray> original = FileTree::below(mSample, digestOf);
    // The restore keeps the files' full paths below the chosen folder.
    // A folder comes back by its own name inside the chosen folder.
    const QString restoredSample = mRestored + QLatin1Char('/') + QFileInfo(mSample).fileName();
    const QMap<QString, QByteArray> restored = FileTree::below(restoredSample, digestOf);
    mOut << Qt::endl;
    if (original == restored) {
        mOut << "Result: all " << original.size() << " files came back byte for byte in " << restoredSample
             << Qt::endl;
        return true;
    }
    mOut << "Result: the restored folder differs from the sample (" << restored.size() << " of "
         << original.size() << " files)." << Qt::endl;
    return false;
}

void LinkDemo::stopAll()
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
