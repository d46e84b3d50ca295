#include "foundation/Backup.h"

#include "categories/ZephaneExtension.h"
#include "foundation/StateUpdater.h"
#include "foundation/UserDS.h"
#include "listing/LocalQuarvelDBManager.h"
#include "network/ProxyController.h"
#include "platform/FileModes.h"
#include "platform/SafeFile.h"
#include "platform/StandardPath.h"
#include "runner/QuarvelEngineSecretFiles.h"
#include "utility/FileTransferData.h"
#include "utility/ZPBackupProgressLogger.h"
#include "utility/ZPLocalizedString.h"
#include "utility/ZPLoggerSupport.h"
#include "utility/ZPSYNCParser.h"
#include "utility/ZPUtility.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace {

const QLatin1String kKeyFileName("P2G8F6V6O4J0X6N3TRUX");
const QLatin1String kOlderKeyFileName("S3Q8T7Y5N0P7V4V9");
const QLatin1String kBackupLog("--backup-log");
const QLatin1String kThumbnail("--thumbnail");
const QLatin1String kPrivateKeyOption("--pvt-key=");

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, true);
}

QString readUtf8(const QString &path, bool *ok)
{
    QByteArray bytes;
    *ok = false;
    if (ZPLoggerSupport::readWholeFile(path, &bytes) != ZPLoggerSupport::ReadResult::Read)
        return {};
    const QString text = ZPLoggerSupport::decodeUtf8(bytes);
    *ok = !text.isNull();
    return text;
}

QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentOf(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("");
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

// The portable destination: the folder of the account on the drive and the computer's folder in
// it, found by walking up the server path to the folder below the one named like the user.
bool portableDestination(const QString &serverPath, const QString &user, QString *destination)
{
    if (lastComponent(serverPath) == user) {
        *destination = serverPath + QLatin1Char('/') + user;
        return true;
    }
    QString path = serverPath;
    while (!path.isEmpty() && path != QLatin1String("/")) {
        const QString parent = parentOf(path);
        if (lastComponent(parent) == user && !parent.isEmpty() && parent != QLatin1String("/")) {
            *destination = parent + QLatin1Char('/') + lastComponent(path);
            return true;
        }
        if (parent == path)
            break;
        path = parent;
    }
    return false;
}

// A size as the engine reports it, in whole bytes (sizes past 2^53 stay exact).
quint64 sizeInBytes(const QString &text)
{
    bool ok = false;
    const quint64 whole = text.trimmed().toULongLong(&ok);
    if (ok)
        return whole;
    const double value = text.trimmed().toDouble(&ok);
    return ok && value > 0 ? quint64(value + 0.5) : 0;
}

QString joinPathComponent(const QString &path, const QString &component)
{
    if (path.isEmpty())
        return component;
    if (component.isEmpty())
        return path;
    QString base = path;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString tail = component;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    return base == QLatin1String("/") ? base + tail : base + QLatin1Char('/') + tail;
}

} // namespace

Backup::Backup(const QString &executable, const QString &userName, const QString &password,
               const QString &port, const QString &serverIP, const QString &errorFiles,
               const QString &backupSetPath, const QString &serverPath, bool isSSL, bool isVornUser,
               bool isDefaultKey, const QString &privateKeyPath, int backupType)
{
    mPort = port;
    mServerIP = serverIP;
    mUserName = userName;
    mPassword = password;
    mBackupSetPath = backupSetPath;
    mErrorFiles = errorFiles;
    mZephaneExecutorPath = executable;
    mIsUseSSL = isSSL;
    mServerPath = serverPath;
    mIsVornuser = isVornUser;
    mIsDefaultKey = isDefaultKey;
    SetPrivateKeyPath(privateKeyPath);
    uploadFlag = true;
    mIsThumbnail = false;
    mLocalBackup = backupType != 0;
}

Backup::~Backup()
{
    removeRunSecrets();
}

QString Backup::keyFolderForUser(const QString &user)
{
    return ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath")) + QLatin1Char('/') + user;
}

void Backup::SetPrivateKeyPath(const QString &value)
{
    if (!value.isEmpty()) {
        mPrivateKeyPath = value;
        mPrivateKeyIsSessionFile = false;
        return;
    }
    // The stored key is put into a file only when a run needs it (privateKeyArgument), so the
    // plain key is on disk no longer than the run.
    mPrivateKeyPath = QStringLiteral("");
    mPrivateKeyIsSessionFile = true;
}

QuarvelEngineSecretFiles *Backup::runSecrets()
{
    if (!mSecrets) {
        const QString folder = keyFolderForUser(mUserName);
        FileModes::makeFolder(folder);
        mSecrets = std::make_unique<QuarvelEngineSecretFiles>(folder);
    }
    return mSecrets->isValid() ? mSecrets.get() : nullptr;
}

void Backup::removeRunSecrets()
{
    if (mSecrets)
        mSecrets->remove();
    mSecrets.reset();
    if (mPrivateKeyIsSessionFile)
        mPrivateKeyPath = QStringLiteral("");
}

QString Backup::pvtKeySessionFileForUser(const QString &user)
{
    if (!mIsVornuser)
        return QStringLiteral("");
    const QString folder = keyFolderForUser(user);
    QString keyFile = folder + QLatin1Char('/') + kKeyFileName;
    if (!QFileInfo::exists(keyFile))
        keyFile = folder + QLatin1Char('/') + kOlderKeyFileName;
    bool ok = false;
    const QString scrambled = readUtf8(keyFile, &ok);
    if (!ok) {
        trace(QStringLiteral("Backup: no stored key for %1").arg(user));
        return QStringLiteral("");
    }
    QuarvelEngineSecretFiles *secrets = runSecrets();
    if (!secrets)
        return QStringLiteral("");
    const QString argument = secrets->privateKeyArgument(decryptedString(scrambled));
    return argument.isNull() ? QStringLiteral("") : argument.mid(kPrivateKeyOption.size());
}

void Backup::deletePvtKeySessionFile(const QString &path)
{
    // Only what this object wrote, and never through a link.
    if (path.isEmpty() || !mSecrets || !mSecrets->isValid() || QFileInfo(path).path() != mSecrets->folder())
        return;
    ::unlink(QFile::encodeName(path).constData());
}

QString Backup::passwordArgument()
{
    QuarvelEngineSecretFiles *secrets = runSecrets();
    const QString argument = secrets ? secrets->passwordFileArgument(mPassword) : QString();
    if (argument.isNull()) {
        trace(QStringLiteral("Backup: the password file for the transfer engine could not be written"));
        return QStringLiteral("--password-file=");
    }
    return argument;
}

QString Backup::privateKeyArgument()
{
    if (mPrivateKeyIsSessionFile) {
        if (mPrivateKeyPath.isEmpty())
            mPrivateKeyPath = pvtKeySessionFileForUser(mUserName);
        // Without a stored key the engine gets an empty key and says so on its standard error.
        return kPrivateKeyOption + mPrivateKeyPath;
    }
    QuarvelEngineSecretFiles *secrets = runSecrets();
    const QString argument = secrets ? secrets->privateKeyArgument(mPrivateKeyPath) : QString();
    if (argument.isNull()) {
        trace(QStringLiteral("Backup: the key file for the transfer engine could not be written"));
        return kPrivateKeyOption;
    }
    return argument;
}

QString Backup::proxyArgument()
{
    const QString file = mProxyFilePath.isEmpty() ? ProxyController::settingsFilePath()
                                                  : StandardPath::standardize(mProxyFilePath);
    const ProxyController proxy = ProxyController::initWithProxyDetailsFilePath(file);
    const QString argument = proxy.proxyArgument();
    if (proxy.proxyData().userName().isEmpty())
        return argument;
    // The argument carries the proxy's password: it reaches the engine through an owner-only file.
    QuarvelEngineSecretFiles *secrets = runSecrets();
    const QString fileArgument = secrets ? secrets->argumentsFileArgument({argument}) : QString();
    if (fileArgument.isNull()) {
        trace(QStringLiteral("Backup: the proxy arguments could not be written; no proxy for this run"));
        return QStringLiteral("--proxy=");
    }
    return fileArgument;
}

QString Backup::destination() const
{
    const QString lowered = mUserName.toLower();
    if (mIsVornuser)
        return QStringLiteral("%1@%2::home%3").arg(lowered, mServerIP, mServerPath);
    if (mIsUseSSL)
        return QStringLiteral("%1@localhost::zephane%2").arg(mUserName, mServerPath);
    return QStringLiteral("%1@%2::zephane%3").arg(lowered, mServerIP, mServerPath);
}

QStringList Backup::onlineArguments(const QString &listFile)
{
    const bool keyFileExists =
        QFileInfo::exists(keyFolderForUser(mUserName) + QLatin1Char('/') + kKeyFileName);
    QStringList list{kBackupLog, QStringLiteral("--relative"), QStringLiteral("--timeout=90")};
    list << (keyFileExists ? QStringLiteral("--encode") : QStringLiteral(""));
    // Without the key file the password file goes out again below; it is not written at all.
    const QString password = keyFileExists ? passwordArgument() : QStringLiteral("--password-file=");
    list << password;
    if (!mIsDefaultKey)
        list << privateKeyArgument();
    list << QStringLiteral("--errlog-from=") + StandardPath::standardize(mErrorFiles) << kThumbnail
         << proxyArgument() << QStringLiteral("--temp=") + QFileInfo(listFile).path()
         << QStringLiteral("--files-from=") + listFile << mBackupSetPath;
    if (!mNickName.isEmpty())
        list << QStringLiteral("--nick-name=") + mNickName << QStringLiteral("--device-id=") + mDeviceID;
    list << mPort << destination();
    if (!keyFileExists) {
        list.removeAll(QStringLiteral(""));
        list.removeAll(password);
    }
    return list;
}

QStringList Backup::portableArguments(const QString &listFile, const QString &serverPath)
{
    if (!mNickName.isEmpty())
        mServerPath = serverPath;
    const qsizetype first = mServerPath.indexOf(mUserName);
    QString portableDest;
    if (mUserName.isEmpty() || first < 0 || !portableDestination(mServerPath, mUserName, &portableDest)) {
        reportError(QStringLiteral("The local backup path %1 holds no folder of the account %2")
                        .arg(mServerPath, mUserName));
        return {};
    }
    const qsizetype start = first + mUserName.size();
    const qsizetype next = mServerPath.indexOf(mUserName, start);
    mTMpOriginPath = next < 0 ? mServerPath.mid(start) : mServerPath.mid(start, next - start);

    QStringList list{QStringLiteral("--encode"),
                     QStringLiteral("--no-versions"),
                     mIsDefaultKey ? QStringLiteral("--def-local=1") : QStringLiteral("--def-local=0"),
                     passwordArgument(),
                     QStringLiteral("--portable-dest=") + portableDest,
                     QStringLiteral("--portable"),
                     QStringLiteral("--no-relative"),
                     QStringLiteral("--xml-output"),
                     QStringLiteral("--enc-opt"),
                     QStringLiteral("--add-progress"),
                     QStringLiteral("--timeout=120")};
    if (!mIsDefaultKey)
        list << privateKeyArgument();
    list << kThumbnail << QStringLiteral("--temp=") + QFileInfo(listFile).path()
         << QStringLiteral("--files-from=") + listFile << mBackupSetPath << mPort << destination();
    return list;
}

QStringList Backup::rsyncArguments(const QString &listFile) const
{
    QString port = ZPLocalizedString(QStringLiteral("NonSSLPort"));
    // The table may hold the whole argument rather than the number.
    if (port.startsWith(QLatin1String("--port=")))
        port = port.mid(7);
    return {QStringLiteral("--relative"),
            QStringLiteral("-z"),
            QStringLiteral("--compress"),
            QStringLiteral("-v"),
            QStringLiteral("-t"),
            QStringLiteral("--inplace"),
            QStringLiteral("--bwlimit=32765"),
            QStringLiteral("--timeout=900"),
            QStringLiteral("--progress"),
            QStringLiteral("--block-size=30720"),
            QStringLiteral("--files-from=") + listFile,
            mBackupSetPath,
            QStringLiteral("--port=") + port,
            destination()};
}

QStringList Backup::argumentsForBackupData(const QString &listFile, const QString &serverPath)
{
    QStringList list;
    if (!mIsVornuser)
        list = rsyncArguments(listFile);
    else if (mLocalBackup)
        list = portableArguments(listFile, serverPath);
    else
        list = onlineArguments(listFile);
    if (list.isEmpty())
        return list;
    if (!uploadFlag)
        list.removeAll(kBackupLog);
    if (!mIsThumbnail)
        list.removeAll(kThumbnail);
    return list;
}

QMap<QString, QString> Backup::engineEnvironment() const
{
    if (mIsVornuser)
        return {};
    return {{QStringLiteral("RSYNC_PASSWORD"), mPassword}};
}

int Backup::BackupData(const QString &listFile, const QString &serverPath)
{
    if (mRunning)
        return -1;
    const QStringList arguments = argumentsForBackupData(listFile, serverPath);
    if (arguments.isEmpty()) {
        removeRunSecrets();
        return -1;
    }
    return RunQVORNCommand(arguments);
}

void Backup::reportError(const QString &text)
{
    trace(QStringLiteral("Backup: %1").arg(text));
    if (mDelegate)
        mDelegate->errorOccuredDuringOperation(text);
}

int Backup::RunQVORNCommand(const QStringList &arguments)
{
    if (mRunning.exchange(true))
        return -1;
    QProcess process;
    // The child gets no environment of the engine's, only what the run needs.
    QProcessEnvironment environment;
    const QMap<QString, QString> variables = engineEnvironment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(mZephaneExecutorPath, arguments);
    QString errorText;
    if (!process.waitForStarted(-1)) {
        errorText = QStringLiteral("The transfer engine %1 could not be started: %2")
                        .arg(mZephaneExecutorPath, process.errorString());
    } else {
        process.waitForFinished(-1);
        errorText = QString::fromUtf8(process.readAllStandardError());
        if (errorText.trimmed().isEmpty()) {
            // A run that died or failed without a word is not a success either.
            if (process.exitStatus() == QProcess::CrashExit)
                errorText = QStringLiteral("The transfer engine ended abnormally");
            else if (process.exitCode() != 0)
                errorText =
                    QStringLiteral("The transfer engine ended with status %1").arg(process.exitCode());
            else
                errorText.clear();
        }
        onTaskCompletion();
    }
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    if (mLocalBackup && mIsVornuser)
        parseServerOutputAndUpdateDB(output);
    if (mIsVornuser) {
        if (mPrivateKeyIsSessionFile)
            deletePvtKeySessionFile(mPrivateKeyPath);
    }
    removeRunSecrets();
    mRunning = false;
    if (!errorText.isEmpty()) {
        trace(QStringLiteral("Backup: transfer engine error: %1").arg(errorText.trimmed()));
        if (mDelegate)
            mDelegate->errorOccuredDuringOperation(errorText);
        return -1;
    }
    return 0;
}

void Backup::onTaskCompletion()
{
    if (!mDelegate)
        return;
    bool ok = false;
    const QString text = readUtf8(mErrorFiles, &ok);
    mDelegate->OperationState(!ok || text.isEmpty() ? 1 : 0);
}

QString Backup::ListInFile(const QStringList &lines)
{
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
    for (int index = 0; index < 10000; ++index) {
        const QString path = mBackupSetPath + QStringLiteral("Backup_%1").arg(index);
        QString error;
        switch (SafeFile::create(path, bytes, 0600, &error)) {
        case SafeFile::Result::Written:
            return path;
        case SafeFile::Result::Exists:
            continue;
        case SafeFile::Result::Failed:
            trace(QStringLiteral("Backup: list file %1 not written: %2").arg(path, error));
            return QStringLiteral("");
        }
    }
    return QStringLiteral("");
}

bool Backup::parseServerOutputAndUpdateDB(const QString &output)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    const qint64 totalFileCount = lines.size() - 1;
    const auto manager = std::dynamic_pointer_cast<LocalQuarvelDBManager>(
        UserDS::userDsObject()->dbManagerForUser(mUserName, true));
    if (!manager) {
        trace(QStringLiteral("Backup: no local-backup database for %1; the uploaded files are not recorded")
                  .arg(mUserName));
        return true;
    }
    manager->setMIsLocalBackupRunning(true);
    // Whole bytes in 64 bits: a float total loses bytes from 16 MiB on.
    quint64 totalBytes = 0;
    QString origin = mTMpOriginPath;
    FileTransferData record;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (ZPSYNCParser::ParseLineStr(lines.at(i), &record, 0) != 0)
            continue;
        const quint64 size = sizeInBytes(record.size());
        totalBytes += size;
        QString folder = origin;
        const QString computer = QLatin1Char('/') + record.mpc();
        if (!record.mpc().isEmpty() && folder.startsWith(computer))
            folder.remove(0, computer.size());
        const QString total = ZPUtility::formatedFileSizeAsString(totalBytes);
        const QVariantMap file{
            {QStringLiteral("fileTransferedStatus"), QStringLiteral("Done")},
            {QStringLiteral("encFilename"), record.enc_name()},
            {QStringLiteral("mpcName"), record.mpc()},
            {QStringLiteral("folderID"), record.folder_id()},
            {QStringLiteral("filename"), joinPathComponent(folder, record.fname())},
            {QStringLiteral("filesize"), ZPUtility::formatedFileSizeAsString(size)},
            {QStringLiteral("tansferMode"), QStringLiteral(" ")},
            {QStringLiteral("percentage"), QStringLiteral("100.0")},
            {QStringLiteral("totalsize"), total},
            {QStringLiteral("cumulativetransfersize"), total},
            {QStringLiteral("transferSpeed"),
             QStringLiteral("%1 out of %1 (%2/s)").arg(total, record.rate_trf())},
            {QStringLiteral("speed"), QStringLiteral("%1/s").arg(record.rate_trf())},
            {QStringLiteral("estimatedTime"), QStringLiteral("0")},
            {QStringLiteral("VersionNumber"),
             record.version().isEmpty() ? QStringLiteral("1") : record.version()},
            {QStringLiteral("elapsedtime"), QStringLiteral("0")},
            {QStringLiteral("showPercentage"), QStringLiteral("No")},
            {QStringLiteral("totalFileCount"), totalFileCount},
        };
        manager->addBackedUpFile(file);
    }
    manager->setMIsLocalBackupRunning(false);
    manager->stopDBOperation();
    return true;
}
