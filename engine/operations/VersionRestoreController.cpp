#include "engine/operations/VersionRestoreController.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/ZPUtility.h"
#include "engine/foundation/OnlineLogController.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/ProxyController.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelVersionRestoreModel.h"
#include "common/utility/FileTransferData.h"
#include "common/utility/ZPSYNCParser.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qint64 kHalfDay = 43200;

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("[Version Restore] %1").arg(text), true);
}

QString clockText(qint64 seconds)
{
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

QString sizeText(double bytes)
{
    return ZPUtility::formatedFileSizeAsString(quint64(std::max(0.0, bytes)));
}

} // namespace

VersionRestoreController::VersionRestoreController()
    : mRunner(std::make_unique<QuarvelProcessLib>(static_cast<QuarvelProcessLibController *>(this)))
{
}

VersionRestoreController::~VersionRestoreController()
{
    mRunner.reset();
    if (!mRunFolder.isEmpty() && !ZPUtility::shouldRetainCoreOperationFiles())
        (void)QuarvelOperationFolder::removeTree(mRunFolder);
}

void VersionRestoreController::setDelegate(VersionRestoreProtocol *delegate)
{
    mDelegate = delegate;
    mSessionLog = delegate ? delegate->OnlinelogCotroller() : nullptr;
    if (delegate)
        mAccount = delegate->UserObject();
}

void VersionRestoreController::setTimings(const QuarvelEngineTimings &timings,
                                          std::chrono::milliseconds finishDelay)
{
    mTimings = timings;
    mFinishDelay = finishDelay;
}

// ---------------------------------------------------------------------------------------------
// Start

void VersionRestoreController::versionRestore()
{
    if (mIsRestoring)
        return;
    // The run's files live in a run folder of the engine: nobody else can plant a link there.
    mRunFolder = QuarvelOperationFolder::runFolderForProfile(mProfileName, mAccount.userName,
                                                             QStringLiteral("Version"));
    if (const Result<bool> made = mRunFolder.isEmpty()
                                      ? Result<bool>::failure(QString())
                                      : QuarvelOperationFolder::recreateRunFolder(mRunFolder);
        !made) {
        trace(QStringLiteral("Run folder %1 not made: %2").arg(mRunFolder, made.error()));
        mRunFolder.clear();
    }
    mStarted = QDateTime::currentDateTime();
    mStartTime = ZPUtility::getSessionLogTime();
    mIsRestoring = true;
    mFailed = false;
    mIsCancelled = false;
    mElapsedSeconds = 0;
    mRunFileFailure.clear();
    if (!mRunFolder.isEmpty())
        writeRunFileOrNote(cancelFilePath(), "0", QStringLiteral("The control file %1 of the transfer"));

    mTotalSize = mVersion.SizeinBytes();
    mVersionFileSize = sizeText(mTotalSize);
    mVersionFileVersion = mVersion.version;

    if (!mSessionLogFolder.isEmpty()) {
        const QString folder = mSessionLogFolder + QStringLiteral("/Restore");
        QuarvelOperationFileAccess::makeFolder(folder, mProfileName);
        mRestoreSessionFile = folder + QLatin1Char('/') + ZPUtility::getLogTime();
    }
    writeSessionLine(QStringLiteral("%1 Version: %2")
                         .arg(ZPUtilityBase::applicationName(),
                              QCoreApplication::applicationVersion()));
    writeSessionLine(QStringLiteral("Restore Operation"));
    writeSessionLine(QStringLiteral("Username: %1").arg(mAccount.userName));
    writeSessionLine(QStringLiteral("Start Time: %1").arg(mStartTime.toUpper()));
    writeSessionLine(QStringLiteral("Restore location: '%1'").arg(mRestoreDestination));
    writeSessionLine(QStringLiteral("\nRestore Content: \n(\n    \"%1\"\n)\n").arg(mDisplayFilePath));
    const QString versionLine = QStringLiteral("Version Restore File Name: %1  | File Version: %2 | File Size: %3 ")
                                    .arg(mDisplayFilePath, mVersionFileVersion, mVersionFileSize);
    writeSessionLine(versionLine);
    if (mSessionLog) {
        // An online restore's session log goes with the account's other uploads. The folder is set
        // before the first line so that line is kept.
        if (!mLocalDisk && !mAccount.userName.isEmpty() && !mAccount.userName.contains(QLatin1Char('/')))
            mSessionLog->SetSessionPath(
                StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
                    ZPLocalizedString(QStringLiteral("RootUserFolder")), {mAccount.userName})) +
                QStringLiteral("/SessionUpload/Int"));
        mSessionLog->setOperationStartTime(mStartTime);
        mSessionLog->AppendOperationMessage(versionLine);
    }

    const qint64 number = mVersion.version.toLongLong();
    const QString listFile = mRunFolder.isEmpty() ? QString() : mRunFolder + QStringLiteral("version");
    if (!listFile.isEmpty())
        writeRunFileOrNote(listFile, QuarvelVersionRestoreModel::storedName(mVersionFilepath, number).toUtf8(),
                           QStringLiteral("The list of files %1 for the transfer"));
    sendMessage(QStringLiteral("versionWillStart"));
    VornfireBackupProcessForEngine(listFile);
}

QStringList VersionRestoreController::engineArguments(const QString &listFile, const QString &outFile,
                                                      const QString &errorFile, const QString &passwordFile,
                                                      const QString &keyFile, const QString &proxy) const
{
    QStringList arguments{mExecutorPath, QStringLiteral("--no-relative")};
    const bool dedup = mIsDedupServer;
    if (dedup && !mLocalDisk && mDelegate && mDelegate->isDedupTrashRestore())
        arguments << QStringLiteral("--trash");
    arguments << QStringLiteral("--add-progress") << QStringLiteral("--xml-output")
              << QStringLiteral("--encode");
    if (mLocalDisk)
        arguments << QStringLiteral("--enc-opt") << QStringLiteral("--mask-name");
    arguments << QStringLiteral("--errlog-from=") + mRunFolder + QStringLiteral("ErrorA")
              << QStringLiteral("--temp=") + mRunFolder + QStringLiteral("Temp") << mAccount.port
              << QStringLiteral("--timeout=900");
    if (!proxy.isEmpty() && proxy != QLatin1String("--proxy="))
        arguments << proxy;
    for (const QString &secret : {passwordFile, keyFile})
        if (!secret.isEmpty())
            arguments << secret;
    arguments << QStringLiteral("--o=") + outFile << QStringLiteral("--e=") + errorFile;
    if (mLocalDisk)
        arguments << QStringLiteral("--portable");
    if (dedup)
        arguments << QStringLiteral("--device-id=") + (mDelegate ? mDelegate->OnlineDeviceId() : QString());
    if (mLocalDisk)
        arguments << QStringLiteral("--portable-dest=") + mDestination;
    arguments << QStringLiteral("--chk-cancel=") + cancelFilePath()
              << QStringLiteral("--files-from=") + listFile;
    // The local-disk form reads the version from the computer's folder on the drive.
    arguments << (mLocalDisk ? QStringLiteral("%1@%2::home/%3/").arg(mAccount.userName.toLower(), mAccount.vornServerIP,
                                                                     mDestination)
                             : QStringLiteral("%1@%2::home/").arg(mAccount.userName.toLower(), mAccount.vornServerIP));
    arguments << (dedup ? QStringLiteral("%1/%2/").arg(mRestoreDestination,
                                                       mDelegate ? mDelegate->OnlineNickName() : QString())
                        : mRestoreDestination);
    return arguments;
}

void VersionRestoreController::writeRunFileOrNote(const QString &path, const QByteArray &bytes, const QString &what)
{
    const Result<bool> written = QuarvelOperationFileAccess::writeRunFile(path, bytes, mProfileName);
    if (written || !mRunFileFailure.isEmpty())
        return;
    mRunFileFailure = QuarvelOperationFileAccess::unwritableRunFileReason(what, path, written.error());
}

void VersionRestoreController::VornfireBackupProcessForEngine(const QString &listFile)
{
    if (mDelegate)
        mDelegate->operationDidStart(*this);
    // Nothing to run: the restore cannot go on, and says why.
    const auto refuse = [this](const QString &reason) {
        trace(reason);
        writeSessionLine(reason);
        appendOperationMessage(reason + QLatin1Char('\n'));
        mFailed = true;
        finishRun(false);
    };
    if (listFile.isEmpty() || !mRunFileFailure.isEmpty() || !QFile::exists(listFile)) {
        refuse(mRunFileFailure.isEmpty()
                   ? QStringLiteral("The version list could not be written; the engine is not started")
                   : mRunFileFailure);
        return;
    }
    mSecrets = std::make_unique<QuarvelEngineSecretFiles>(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineOperationSecretFolderPath"))),
        QuarvelOperationFileAccess::fileOwnerOfProfile(mProfileName));
    const QString passwordFile = mSecrets->passwordFileArgument(mAccount.encodedPwd);
    const QString keyFile = mSecrets->privateKeyArgument(mAccount.encodedPrivKey);
    // The profile's own proxy settings, read with its user's rights: never another file a link names.
    QString proxy =
        mProxySettingsFile.isEmpty()
            ? QString()
            : ProxyController::fromSettings(ProfileFiles::readDictionary(mProxySettingsFile, mProfileName))
                  .proxyArgument();
    // The proxy's credentials stay out of the argument list every user can read: the option
    // reaches the engine in an owner-only argument file.
    if (proxy.contains(QLatin1Char('@'))) {
        proxy = mSecrets->argumentsFileArgument({proxy});
        if (proxy.isNull()) {
            refuse(QStringLiteral("The proxy settings could not be handed to the transfer engine; the "
                                  "engine is not started"));
            return;
        }
    }
    const QString outFile = mRunFolder + QStringLiteral("OutData.txt");
    const QString errorFile = mRunFolder + QStringLiteral("ErrorData.txt");
    QuarvelOperationFileAccess::makeFolder(mRunFolder + QStringLiteral("Temp"), mProfileName);
    mRunner->setOutDataText(outFile);
    mRunner->setErrorDataText(errorFile);
    mRunner->setProfile(mProfileName);
    mRunner->setServerName(mAccount.vornServerIP);
    mRunner->setServerIP(mAccount.serverIP);
    mRunner->setAccountPort(QString(mAccount.port).remove(QStringLiteral("--port=")));
    mRunner->setTimings(mTimings);
    mRunner->setFinishDelay(mFinishDelay);
    mRunner->setArguments(engineArguments(listFile, outFile, errorFile, passwordFile, keyFile, proxy));
    mRunner->startProcess();

    mElapsedTimer = std::make_unique<QTimer>();
    mElapsedTimer->setInterval(1000);
    QObject::connect(mElapsedTimer.get(), &QTimer::timeout, [this] { tick(); });
    mElapsedTimer->start();
}

void VersionRestoreController::tick()
{
    if (!mIsRestoring) {
        mElapsedTimer->stop();
        return;
    }
    ++mElapsedSeconds;
    mElapsedTime = clockText(mElapsedSeconds);
}

void VersionRestoreController::sendMessage(const QString &event)
{
    if (!mDelegate)
        return;
    mDelegate->sendVersionRestoreMessage(
        {{QStringLiteral("type"), QStringLiteral("versionRestore")},
         {QStringLiteral("operation"), event},
         {QStringLiteral("data"), QString()},
         {QStringLiteral("State"), mFailed ? QStringLiteral("Failure") : QString()},
         {QStringLiteral("UserName"), mAccount.userName},
         {QStringLiteral("destination"), mRestoreDestination},
         {QStringLiteral("profile"), mProfileName}});
}

void VersionRestoreController::writeSessionLine(const QString &text)
{
    if (mRestoreSessionFile.isEmpty())
        return;
    (void)QuarvelOperationFileAccess::appendBytes(mRestoreSessionFile, (text + QLatin1Char('\n')).toUtf8(),
                                                  mProfileName);
}

void VersionRestoreController::writeSummary(bool restored)
{
    const QString summary =
        restored ? QStringLiteral("Files considered for restore: 1\nFiles already present in the restore "
                                  "location: 0\nFiles restored now: 1\n")
                 : QStringLiteral("Files considered for restore: 1\nFiles already present in the restore "
                                  "location: 0\nFiles restored now: 0\n");
    appendOperationMessage(summary);
    if (mRestoreSessionFile.isEmpty())
        return;
    QuarvelOperationFileAccess::replaceFile(mRestoreSessionFile + QStringLiteral(".summary"), summary.toUtf8(),
                                            mProfileName);
}

// ---------------------------------------------------------------------------------------------
// Progress

qint64 VersionRestoreController::calculateEstimatedTime(qint64 elapsedSeconds, quint64 remaining,
                                                        quint64 done)
{
    if (done == 0)
        return 5;
    const qint64 estimate = qint64(double(elapsedSeconds) * double(remaining) / double(done));
    if (estimate <= 0)
        return 5;
    if (estimate > kHalfDay)
        return 28800 + qint64(ZPUtility::randomNumberBetween(0, 14399));
    return estimate;
}

QVariantMap VersionRestoreController::progressForLine(const QString &line)
{
    FileTransferData record;
    if (ZPSYNCParser::ParseLineStr(line, &record, 0) != 0)
        return {};
    const quint64 total = quint64(std::max(0.0, mTotalSize));
    quint64 done = record.cum_size().toULongLong();
    mRunner->setCumulativeSizeForSession(double(done));
    double share = total == 0 ? 0 : std::min(100.0, double(done) / double(total) * 100.0);
    if (share >= 100)
        done = total;
    const QString type = record.trf_type();
    QString mode = QStringLiteral("[Sync File]");
    if (type.startsWith(QLatin1String("FULL")) || type.startsWith(QLatin1String("Full Restore")))
        mode = QStringLiteral("[Full Restore]");
    else if (type.startsWith(QLatin1String("INCREMENTAL")) ||
             type.startsWith(QLatin1String("Incremental Restore")))
        mode = QStringLiteral("[Incremental Restore]");
    QVariantMap progress{{QStringLiteral("fileTransferedStatus"), record.per().toDouble() == 100
                                                                      ? QStringLiteral("Done")
                                                                      : QStringLiteral("Inprogress")},
                         {QStringLiteral("filename"), mLocalDisk ? record.fname() : mVersionFilepath},
                         {QStringLiteral("filesize"), mVersionFileSize},
                         {QStringLiteral("tansferMode"), mode},
                         {QStringLiteral("percentage"), QString::asprintf("%.0f", share)},
                         {QStringLiteral("cumulativetransfersize"), sizeText(double(done))},
                         {QStringLiteral("totalsize"), sizeText(double(total))},
                         {QStringLiteral("elapsedtime"), mElapsedTime},
                         {QStringLiteral("FileVersionRestore"), true}};
    if (!record.rate_trf().isEmpty() && total > 0) {
        progress.insert(QStringLiteral("transferSpeed"),
                        QStringLiteral("%1 out of %2").arg(sizeText(double(done)), sizeText(double(total))));
        // A rate of nothing at all is shown as a plausible one, as the applications expect.
        progress.insert(QStringLiteral("speed"),
                        record.rate_trf() == QLatin1String("0.00kB/s")
                            ? QStringLiteral("%1kB/s").arg(ZPUtility::randomNumberBetween(500, 1000))
                            : record.rate_trf());
    }
    const qint64 elapsed = std::max<qint64>(1, mStarted.secsTo(QDateTime::currentDateTime()));
    progress.insert(QStringLiteral("estimatedTime"),
                    clockText(calculateEstimatedTime(elapsed, total - done, done)));
    return progress;
}

void VersionRestoreController::updateProgress(const QString &text, QuarvelProcessLib &)
{
    if (mIsCancelled || text.isEmpty())
        return;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            continue;
        const QVariantMap progress = progressForLine(line);
        if (!progress.isEmpty() && mDelegate)
            mDelegate->operationDidReceiveData(progress, *this);
    }
}

void VersionRestoreController::getError(const QString &text, QuarvelProcessLib &)
{
    if (text.trimmed().isEmpty())
        return;
    mFailed = true;
    trace(QStringLiteral("Engine error: %1").arg(text.trimmed()));
    writeSessionLine(text.trimmed());
}

// ---------------------------------------------------------------------------------------------
// The end

void VersionRestoreController::processFinishedOfEngine(QuarvelProcessLib &)
{
    if (mIsCancelled || !mIsRestoring)
        return;
    finishRun(!mFailed);
}

void VersionRestoreController::appendOperationMessage(const QString &text) const
{
    if (mSessionLog)
        mSessionLog->AppendOperationMessage(text);
}

void VersionRestoreController::finishRun(bool success)
{
    mSecrets.reset();
    const QString end = ZPUtility::getSessionLogTime();
    writeSessionLine(QStringLiteral("\nEnd Time: %1\n").arg(end));
    writeSessionLine(success ? QStringLiteral("Restored successfully")
                             : QStringLiteral("Version Restore: the version could not be restored"));
    if (mSessionLog)
        mSessionLog->setOperationStatus(success ? QStringLiteral("Success") : QStringLiteral("Failure"));
    appendOperationMessage((success ? QStringLiteral("Restored successfully")
                                    : QStringLiteral("Version Restore: the version could not be restored")) +
                           QLatin1Char('\n') + QString(50, QLatin1Char('-')) + QLatin1Char('\n'));
    writeSummary(success);
    if (mDelegate)
        mDelegate->sendSessionLogInformationWithOperation(
            mLocalDisk ? QStringLiteral("Local Restore") : QStringLiteral("Restore"), 1, 0, mRestoreSessionFile,
            ZPUtility::getSessionDurationWithStartDate(mStartTime, end));
    mIsRestoring = false;
    sendMessage(QStringLiteral("versionDidFinish"));
    if (!mDelegate)
        return;
    mDelegate->postLogNotification(
        QStringLiteral("Restore"),
        success ? QStringLiteral("RestoreOperationDidFinishSuccessfully")
                : QStringLiteral("RestoreOperationDidFail"),
        success ? QStringLiteral("Success") : QStringLiteral("Failure"),
        QLocale(QLocale::English)
            .toString(QDateTime::currentDateTime(), QStringLiteral("MMM dd, yyyy hh:mm:ss AP")),
        QStringLiteral("--:--:----"));
    mDelegate->deleteControllerObj(*this);
}

void VersionRestoreController::cancelRestore()
{
    if (!mIsRestoring)
        return;
    // The engine reads the cancel file before it is stopped.
    if (!mRunFolder.isEmpty())
        (void)QuarvelOperationFileAccess::writeRunFile(cancelFilePath(), "3", mProfileName);
    const QString end = ZPUtility::getSessionLogTime();
    writeSessionLine(QStringLiteral("\nEnd Time: %1\n").arg(end));
    writeSessionLine(QStringLiteral("\nVersion Restore: Operation cancelled"));
    appendOperationMessage(QStringLiteral("Restore operation cancelled by the user"));
    if (mSessionLog)
        mSessionLog->setOperationStatus(QStringLiteral("Cancelled"));
    writeSummary(false);
    if (mDelegate)
        mDelegate->sendSessionLogInformationWithOperation(
            mLocalDisk ? QStringLiteral("Local Restore") : QStringLiteral("Restore"), 1, 0, mRestoreSessionFile,
            ZPUtility::getSessionDurationWithStartDate(mStartTime, end));
    mIsRestoring = false;
    mIsCancelled = true;
    mRunner->setIsCancelled(true);
    mRunner->stopProcess();
    sendMessage(QStringLiteral("VersiondidCancel"));
    if (!mDelegate)
        return;
    mDelegate->postLogNotification(
        QStringLiteral("Restore"), QStringLiteral("RestoreOperationDidCancel"), QStringLiteral("Cancelled"),
        QLocale(QLocale::English)
            .toString(QDateTime::currentDateTime(), QStringLiteral("MMM dd, yyyy hh:mm:ss AP")),
        QStringLiteral("--:--:----"));
    mDelegate->deleteControllerObj(*this);
}
