#include "common/foundation/BackupCore.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/categories/ZephaneExtension.h"
#include "common/foundation/StateUpdater.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/ProxyController.h"
#include "common/platform/FileModes.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/runner/QVCommandExcecuter.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QLatin1String kKeyFileName("P2G8F6V6O4J0X6N3TRUX");
const QLatin1String kOlderKeyFileName("S3Q8T7Y5N0P7V4V9");
const QLatin1String kBackupLog("--backup-log");
const QLatin1String kThumbnail("--thumbnail");
const QLatin1String kPrivateKeyOption("--pvt-key=");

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

} // namespace

BackupCore::BackupCore(const Options &options)
{
    mPort = options.port;
    mServerIP = options.serverIP;
    mUserName = options.userName;
    mPassword = options.password;
    mBackupSetPath = options.backupSetPath;
    mErrorFiles = options.errorFiles;
    mZephaneExecutorPath = options.executable;
    mIsUseSSL = options.isSSL;
    mServerPath = options.serverPath;
    mIsVornuser = options.isVornUser;
    mIsDefaultKey = options.isDefaultKey;
    SetPrivateKeyPath(options.privateKeyPath);
    uploadFlag = true;
    mIsThumbnail = false;
    mLocalBackup = options.backupType != 0;
}

BackupCore::~BackupCore()
{
    removeRunSecrets();
}

void BackupCore::trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, true);
}

QString BackupCore::keyFolderForUser(const QString &user)
{
    return ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath")) + QLatin1Char('/') + user;
}

void BackupCore::SetPrivateKeyPath(const QString &value)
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

QuarvelEngineSecretFiles *BackupCore::runSecrets()
{
    if (!mSecrets) {
        const QString folder = runSecretsParent();
        FileModes::makeFolder(folder);
        mSecrets = std::make_unique<QuarvelEngineSecretFiles>(folder);
    }
    return mSecrets->isValid() ? mSecrets.get() : nullptr;
}

void BackupCore::removeRunSecrets()
{
    if (mSecrets)
        mSecrets->remove();
    mSecrets.reset();
    if (mPrivateKeyIsSessionFile)
        mPrivateKeyPath = QStringLiteral("");
}

QString BackupCore::pvtKeySessionFileForUser(const QString &user)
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
    const QString path = secrets->pvtKeySessionFileForUser(user, decryptedString(scrambled));
    return path.isNull() ? QStringLiteral("") : path;
}

void BackupCore::deletePvtKeySessionFile(const QString &path)
{
    // Only what this object wrote, and never through a link.
    if (path.isEmpty() || !mSecrets || !mSecrets->isValid() || QFileInfo(path).path() != mSecrets->folder())
        return;
    ::unlink(QFile::encodeName(path).constData());
}

QString BackupCore::passwordArgument()
{
    QuarvelEngineSecretFiles *secrets = runSecrets();
    const QString argument = secrets ? secrets->passwordFileArgument(mPassword) : QString();
    if (argument.isNull()) {
        trace(QStringLiteral("Backup: the password file for the transfer engine could not be written"));
        return QStringLiteral("--password-file=");
    }
    return argument;
}

QString BackupCore::privateKeyArgument()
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

QString BackupCore::proxyArgument()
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

QString BackupCore::nonSSLPortArgument()
{
    QString port = ZPLocalizedString(QStringLiteral("NonSSLPort"));
    // The table may hold the whole argument rather than the number.
    if (port.startsWith(QLatin1String("--port=")))
        port = port.mid(7);
    return QStringLiteral("--port=") + port;
}

QString BackupCore::destination() const
{
    const QString lowered = mUserName.toLower();
    if (mIsVornuser)
        return QStringLiteral("%1@%2::home%3").arg(lowered, mServerIP, mServerPath);
    if (mIsUseSSL)
        return QStringLiteral("%1@localhost::zephane%2").arg(mUserName, mServerPath);
    return QStringLiteral("%1@%2::zephane%3").arg(lowered, mServerIP, mServerPath);
}

QStringList BackupCore::argumentsForBackupData(const QString &listFile, const QString &serverPath)
{
    QStringList list = buildArguments(listFile, serverPath);
    if (list.isEmpty())
        return list;
    if (!uploadFlag)
        list.removeAll(kBackupLog);
    if (!mIsThumbnail)
        list.removeAll(kThumbnail);
    return list;
}

QMap<QString, QString> BackupCore::engineEnvironment() const
{
    if (mIsVornuser)
        return {};
    return {{QStringLiteral("RSYNC_PASSWORD"), mPassword}};
}

int BackupCore::BackupData(const QString &listFile, const QString &serverPath)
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

void BackupCore::reportError(const QString &text)
{
    trace(QStringLiteral("Backup: %1").arg(text));
    if (mDelegate)
        mDelegate->errorOccuredDuringOperation(text);
}

void BackupCore::stopProcess()
{
    std::lock_guard lock(mChildMutex);
    if (mRunner)
        mRunner->stopProcess();
    else if (mRunning)
        mStopRequested = true;
}

int BackupCore::RunQVORNCommand(const QStringList &arguments)
{
    if (mRunning.exchange(true))
        return -1;
    // The one-shot runner starts the engine again, at most three times, when it cannot reach the
    // server: on the alternative port, and on the server's address after a name-resolution failure.
    QVCommandExcecuter runner;
    runner.setCommandString(mZephaneExecutorPath);
    runner.setCommandArguments(arguments);
    // The child gets no environment of ours, only what the run needs.
    runner.setEnvironment(engineEnvironment());
    runner.setVornServerIP(mServerIP);
    runner.setServerIP(newServerIP);
    QString port = mPort;
    runner.setAccountPort(port.remove(QStringLiteral("--port=")));
    bool stoppedBeforeStart = false;
    {
        std::lock_guard lock(mChildMutex);
        stoppedBeforeStart = mStopRequested;
        if (!stoppedBeforeStart)
            mRunner = &runner;
    }
    QString errorText;
    QString output;
    if (stoppedBeforeStart) {
        errorText = QStringLiteral("The transfer engine was stopped before it started");
    } else {
        qint32 processId = 0;
        // The engine's own error file, when it writes one, is what tells of a failure.
        struct FileRun : QVCommandDelegate {
            void vornTaskFinished(QVCommandExcecuter &) override {}
            QString errorFilePath() const override { return files.error; }
            QString outFilePath() const override { return files.output; }
            RunFiles files;
        } fileRun;
        fileRun.files = runFiles();
        if (fileRun.files.error.isEmpty()) {
            output = runner.excecute(&errorText, &processId);
        } else {
            runner.setDelegate(&fileRun);
            output = runner.executeThumbnailBackup(&errorText, &processId);
        }
        {
            std::lock_guard lock(mChildMutex);
            mRunner = nullptr;
        }
        if (!runner.launchError().isEmpty()) {
            errorText = QStringLiteral("The transfer engine %1").arg(runner.launchError());
        } else {
            if (errorText.trimmed().isEmpty()) {
                // A run that died or failed without a word is not a success either.
                const int status = runner.lastWaitStatus();
                if (WIFSIGNALED(status))
                    errorText = QStringLiteral("The transfer engine ended abnormally");
                else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                    errorText = QStringLiteral("The transfer engine ended with status %1").arg(WEXITSTATUS(status));
                else
                    errorText.clear();
            }
            onTaskCompletion();
        }
    }
    afterRun(output);
    if (mIsVornuser && mPrivateKeyIsSessionFile)
        deletePvtKeySessionFile(mPrivateKeyPath);
    removeRunSecrets();
    {
        std::lock_guard lock(mChildMutex);
        mStopRequested = false;
        mRunning = false;
    }
    if (!errorText.isEmpty()) {
        trace(QStringLiteral("Backup: transfer engine error: %1").arg(errorText.trimmed()));
        if (mDelegate)
            mDelegate->errorOccuredDuringOperation(errorText);
        return -1;
    }
    return 0;
}

void BackupCore::onTaskCompletion()
{
    if (!mDelegate)
        return;
    bool ok = false;
    const QString text = readUtf8(mErrorFiles, &ok);
    mDelegate->OperationState(!ok || text.isEmpty() ? 1 : 0);
}

QString BackupCore::ListInFile(const QStringList &lines)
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
