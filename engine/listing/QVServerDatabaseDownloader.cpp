#include "engine/listing/QVServerDatabaseDownloader.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/ZPUtility.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/foundation/DeviceInfoFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/runner/QuarvelUniversalErrorParserController.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/utility/DedupSearchData.h"
#include "common/utility/ZPSYNCParser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kLastTimeKey = QStringLiteral("lastServerDownloadTime");

// The texts of engine errors that end a download.
const QLatin1String kAccountErrors[] = {QLatin1String("qvorn error:"), QLatin1String("invalid device id"),
                                        QLatin1String("failed to get the device information"),
                                        QLatin1String("encryption verification failed"),
                                        QLatin1String("device is deleted/removed.")};
const QLatin1String kConnectionLimit("max connections dedup search (50) reached");

bool holdsAccountError(const QString &lowered)
{
    for (const QLatin1String error : kAccountErrors)
        if (lowered.contains(error))
            return true;
    return false;
}

bool reportsNoMoreItems(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("items_found\\s*=\\s*\"0\""),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

QString formatted(const QString &key, const QString &user)
{
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), {user}));
}

} // namespace

QVServerDatabaseDownloader::QVServerDatabaseDownloader(const QString &userName, const QString &profileName)
    : QVServerDatabaseDownloader(userName, profileName, false)
{
}

QVServerDatabaseDownloader::QVServerDatabaseDownloader(const QString &userName, const QString &profileName,
                                                       bool repository)
    : mUserName(userName), mProfileName(profileName), mRepository(repository)
{
    QFile resume(resumePath(mUserName, mRepository));
    if (resume.open(QIODevice::ReadOnly)) {
        const QString row = QString::fromUtf8(resume.read(64)).trimmed();
        bool ok = false;
        row.toLongLong(&ok);
        if (ok)
            mRowID = row;
        else
            trace(
                QStringLiteral("%1: ignoring the unreadable resume file %2").arg(name(), resume.fileName()));
    }
}

QVServerDatabaseDownloader::~QVServerDatabaseDownloader() = default;

QString QVServerDatabaseDownloader::name() const
{
    return mRepository ? QStringLiteral("QVRepoServerDownlaoder")
                       : QStringLiteral("QVServerDatabaseDownlaoder");
}

void QVServerDatabaseDownloader::trace(const QString &line) const
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line + QLatin1Char(' '), false);
}

QString QVServerDatabaseDownloader::rowID() const
{
    std::lock_guard lock(mLock);
    return mRowID;
}

std::shared_ptr<QVServerDatabaseController> QVServerDatabaseDownloader::mirror() const
{
    UserDS *registry = UserDS::userDsObject();
    return mRepository ? registry->serverRepoDatabaseControllerForUser(mUserName, mProfileName)
                       : registry->serverAccountDatabaseControllerForUser(mUserName, mProfileName);
}

// ---- Files ----

QString QVServerDatabaseDownloader::markerPath(const QString &user, bool repository)
{
    return formatted(
        repository ? QStringLiteral("RepoDBTempTextFile") : QStringLiteral("AccountDBTempTextFile"), user);
}

QString QVServerDatabaseDownloader::resumePath(const QString &user, bool repository)
{
    return formatted(repository ? QStringLiteral("RepoDBLastRowIDDetails")
                                : QStringLiteral("AccountDBLastRowIDDetails"),
                     user);
}

QString QVServerDatabaseDownloader::errorTimePath(const QString &user)
{
    return formatted(QStringLiteral("AccountDBDownloadErrorTimeDetails"), user);
}

QString QVServerDatabaseDownloader::connectionLimitPath()
{
    return StandardPath::standardize(ZPLocalizedString(QStringLiteral("ServerDatabaseLastDownloadDetails")));
}

QDateTime QVServerDatabaseDownloader::lastErrorTime(const QString &user)
{
    return PropertyList::readDictionary(errorTimePath(user)).value(kLastTimeKey).toDateTime();
}

QDateTime QVServerDatabaseDownloader::lastConnectionLimitTime()
{
    return PropertyList::readDictionary(connectionLimitPath()).value(kLastTimeKey).toDateTime();
}

void QVServerDatabaseDownloader::writeTime(const QString &path) const
{
    QString error;
    QDir().mkpath(QFileInfo(path).path());
    if (!PropertyList::write(path, QVariantMap{{kLastTimeKey, QDateTime::currentDateTimeUtc()}},
                             PropertyList::Format::Xml, &error))
        trace(QStringLiteral("%1: cannot write %2: %3").arg(name(), path, error));
}

QString QVServerDatabaseDownloader::shownArguments(const QStringList &arguments)
{
    QStringList shown;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("--password-file=")) ||
            argument.startsWith(QLatin1String("--pvt-key=")))
            shown.append(argument.section(QLatin1Char('='), 0, 0) + QStringLiteral("=<hidden>"));
        else if (argument.startsWith(QLatin1String("--utf8-cmd=")))
            shown.append(QStringLiteral("--proxy=<hidden>"));
        else
            shown.append(argument);
    }
    return shown.join(QLatin1Char(' '));
}

QString QVServerDatabaseDownloader::deviceIdForUser(const QString &user)
{
    return DeviceInfoFiles::deviceIdForAccount(user);
}

// ---- Arguments ----

QStringList QVServerDatabaseDownloader::argumentsForDedupSearch(const QuarvelUserData &user,
                                                                const QString &outputFile,
                                                                const QString &errorFile,
                                                                QuarvelEngineSecretFiles &secrets) const
{
    const std::optional<SecretArguments> secret = secretArguments(user, mProxyArgument, secrets);
    if (!secret)
        return {};
    const QString row = rowID();
    const QString rowArgument = QStringLiteral("--rowid=%1").arg(row);
    const QString limitArgument = QStringLiteral("--limit=%1").arg(kRowsPerRun);
    QStringList arguments{
        ZPLocalizedString(QStringLiteral("ExecuterPathDedupVorn")),
        QStringLiteral("--encode"),
        QStringLiteral("--xml-output"),
        QStringLiteral("--search"),
        mRepository ? QStringLiteral("--dedup-search2") : QStringLiteral("--dedup-search"),
        QStringLiteral("--device-id=%1").arg(deviceIdForUser(mUserName)),
        QStringLiteral("--file"),
        QStringLiteral("--o=%1").arg(outputFile),
        QStringLiteral("--e=%1").arg(errorFile),
        secret->proxy,
        secret->password,
        secret->key,
        mRepository ? limitArgument : rowArgument,
        mRepository ? rowArgument : limitArgument,
        QStringLiteral("--port=%1").arg(UserDS::userDsObject()->getVornSrvPort(mProfileName)),
        QStringLiteral("%1@%2::home/").arg(user.userName().toLower(), user.vornServerIP())};
    return arguments;
}

std::optional<QVServerDatabaseDownloader::SecretArguments>
QVServerDatabaseDownloader::secretArguments(const QuarvelUserData &user, const QString &proxyArgument,
                                            QuarvelEngineSecretFiles &secrets)
{
    SecretArguments arguments{secrets.passwordFileArgument(user.encodedPwd()),
                              secrets.privateKeyArgument(user.encodedPrivKey()), proxyArgument};
    // A proxy with credentials never stands on the command line.
    if (proxyArgument.contains(QLatin1Char('@')))
        arguments.proxy = secrets.argumentsFileArgument({proxyArgument});
    if (arguments.password.isNull() || arguments.key.isNull() || arguments.proxy.isNull())
        return std::nullopt;
    return arguments;
}

QString QVServerDatabaseDownloader::secretsParentFolder()
{
    const QString parent =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineOperationSecretFolderPath")));
    (void)QuarvelOperationFolder::make(parent, std::nullopt);
    return parent;
}

// ---- The download ----

void QVServerDatabaseDownloader::main()
{
    if (mCancelled)
        return;
    trace(mRepository ? QStringLiteral("QVRepoServerDownloader main method START   ")
                      : QStringLiteral("QVServerDatabaseDownlaoder: main method START "));
    mDidComplete = false;
    for (;;) {
        if (runOnce() == RunStart::NotStarted || mCancelled)
            return;
        if (mShouldRetryDedupSearch)
            trace(mRepository
                      ? QStringLiteral("QVRepoServerDownlaoder: Will retry server database download")
                      : QStringLiteral("QVServerDatabaseDownlaoder : Will retry server database download"));
        flushRecords();
        if (mShouldStopDBOperationAfterCompletion && mIsItemsFoundZero) {
            removeFilesPostCompletion();
            return;
        }
        if (mRecordsDownloadComplete)
            return;
        // A run that brought nothing and did not say the rows are done would be asked again forever.
        if (mRecordsThisRun == 0) {
            trace(QStringLiteral(
                      "%1: the search brought no rows and no end of rows; the download stops at row %2")
                      .arg(name(), rowID()));
            return;
        }
    }
}

void QVServerDatabaseDownloader::cancel()
{
    mCancelled = true;
    std::lock_guard lock(mLock);
    if (mRunner)
        mRunner->stopProcess();
}

QVServerDatabaseDownloader::RunStart QVServerDatabaseDownloader::runOnce()
{
    // The mirror (and its folder) first: the marker lives beside it.
    if (!mirror()) {
        trace(QStringLiteral("%1: no mirror for user %2").arg(name(), mUserName));
        return RunStart::NotStarted;
    }
    const QString marker = markerPath(mUserName, mRepository);
    QString error;
    if (SafeFile::create(marker, QByteArray(), 0600, &error) == SafeFile::Result::Failed)
        trace(QStringLiteral("%1: cannot create the marker %2: %3").arg(name(), marker, error));
    QuarvelUserData user;
    const QString reason =
        QuarvelSignInDetails::fillForOperation(user, ProfileContext::make(mUserName, mProfileName));
    if (!reason.isEmpty()) {
        trace(QStringLiteral("%1: no download for user %2 in profile %3: %4")
                  .arg(name(), mUserName, mProfileName, reason));
        return RunStart::NotStarted;
    }

    const QString folder = QuarvelOperationFolder::runFolderForProfile(
        mProfileName, mUserName,
        mRepository ? QStringLiteral("RepoServerDBDownload") : QStringLiteral("AccountServerDBDownload"));
    const Result<bool> made = folder.isEmpty() ? Result<bool>::failure(QString())
                                               : QuarvelOperationFolder::recreateRunFolder(folder);
    if (!made) {
        trace(QStringLiteral("%1: the run folder %2 cannot be made: %3").arg(name(), folder, made.error()));
        return RunStart::NotStarted;
    }
    {
        std::lock_guard lock(mLock);
        mRunFolder = folder;
    }
    const QString outputFile = folder + QStringLiteral("OutData.txt");
    const QString errorFile = folder + QStringLiteral("ErrorData.txt");
    // The engine's own machine-wide folder of run secrets (its runs' folders are private inside).
    QuarvelEngineSecretFiles secrets(secretsParentFolder(),
                                     QuarvelOperationFileAccess::fileOwnerOfProfile(mProfileName));
    const QStringList arguments = argumentsForDedupSearch(user, outputFile, errorFile, secrets);
    if (arguments.isEmpty()) {
        trace(QStringLiteral("%1: the account's secrets could not be handed to the transfer engine")
                  .arg(name()));
        return RunStart::NotStarted;
    }
    if (!mIsArgumentsWritten) {
        mIsArgumentsWritten = true;
        trace((mRepository ? QStringLiteral("QVRepoServerDownlaoder: CLU arguments : %1")
                           : QStringLiteral("QVServerDatabaseDownloader: CLU arguments : %1"))
                  .arg(shownArguments(arguments)));
    }

    mShouldRetryDedupSearch = false;
    mIsSearchFailedWithError = false;
    mRecordsThisRun = 0;
    QuarvelCoreOperationProcessLib runner(this);
    runner.setArguments(arguments);
    runner.setProfile(mProfileName);
    runner.setOutDataFilePath(outputFile);
    runner.setErrorDataFilePath(errorFile);
    runner.setTimings(mTimings);
    {
        std::lock_guard lock(mLock);
        mRunner = &runner;
    }
    if (mCancelled)
        runner.stopProcess();
    ++mRunCount;
    runner.startProcess();
    {
        std::lock_guard lock(mLock);
        mRunner = nullptr;
    }
    return RunStart::Started;
}

void QVServerDatabaseDownloader::setCompletionFlags()
{
    mShouldStopDBOperationAfterCompletion = true;
    mRecordsDownloadComplete = true;
    mIsItemsFoundZero = true;
}

void QVServerDatabaseDownloader::taskDidReceiveData(const QString &text,
                                                    QuarvelCoreOperationProcessLib *runner)
{
    if (mIsSearchFailedWithError)
        setCompletionFlags();
    const QString lowered = text.toLower();
    if (holdsAccountError(lowered))
        handleOutputError(lowered, runner);
    if (reportsNoMoreItems(text)) {
        trace(mRepository ? QStringLiteral("QVRepoServerDownlaoder: Item found 0 ")
                          : QStringLiteral("QVServerDatabaseDownlaoder: Item found 0 "));
        if (!mRepository) {
            QFile::remove(errorTimePath(mUserName));
            QFile::remove(resumePath(mUserName, false));
            mShouldRemoveAccountRowID = true;
        }
        mIsItemsFoundZero = true;
    }
    parseDedupSearchData(text.split(QLatin1Char('\n')));
    QVariantList batch;
    {
        std::lock_guard lock(mLock);
        if (mFilesList.size() >= kRowsPerRun)
            batch.swap(mFilesList);
    }
    if (!batch.isEmpty())
        addFilesToDatabase(batch);
}

void QVServerDatabaseDownloader::handleOutputError(const QString &lowered,
                                                   QuarvelCoreOperationProcessLib *runner)
{
    QuarvelUniversalErrorParserController parser;
    const bool retry =
        parser.parseErrorWithOutput(lowered).FailureType() == QuarvelOperationErrorDataModel::Retry;
    if (retry && !mIsOutputReceived) {
        trace(mRepository ? QStringLiteral(" QVRepoServerDownlaoder :Retry error received during search for "
                                           "restore in output file : %1")
                                .arg(lowered)
                          : QStringLiteral("QVServerDatabaseDownlaoder : Retry error received during search "
                                           "for restore in output file : %1")
                                .arg(lowered));
        mShouldRetryDedupSearch = true;
        setCompletionFlags();
    } else {
        mIsSearchFailedWithError = true;
        trace((mRepository ? QStringLiteral("Dedup Search did fail with error with error string %1")
                           : QStringLiteral(
                                 " QVServerDatabaseDownlaoder : Dedup Search did fail with error with error "
                                 "string %1"))
                  .arg(lowered));
        if (!lowered.isEmpty())
            setCompletionFlags();
    }
    if (runner)
        runner->stopProcess();
}

void QVServerDatabaseDownloader::taskDidReceiveError(const QString &text,
                                                     QuarvelCoreOperationProcessLib *runner)
{
    trace((mRepository ? QStringLiteral("QVRepoServerDownlaoder :sever database download failed:%1")
                       : QStringLiteral("QVServerDatabaseDownlaoder : sever database download failed:%1"))
              .arg(text));
    const QString lowered = text.toLower();
    // The engine writes its own "qvorn error:" line beside the server's refusal, so the connection
    // limit is looked for first: it must not pass for an account error.
    if (lowered.contains(kConnectionLimit)) {
        writeTime(connectionLimitPath());
        setCompletionFlags();
        if (runner)
            runner->stopProcess();
    } else if (holdsAccountError(lowered)) {
        QuarvelUniversalErrorParserController parser;
        const bool retry =
            parser.parseErrorWithOutput(lowered).FailureType() == QuarvelOperationErrorDataModel::Retry;
        if (retry && !mIsOutputReceived) {
            trace((mRepository
                       ? QStringLiteral("QVRepoServerDownlaoder: Retry error received during server "
                                        "database download in error file :  %1")
                       : QStringLiteral("QVServerDatabaseDownlaoder : Retry error received during server "
                                        "database download in error file :  %1"))
                      .arg(text));
            mShouldRetryDedupSearch = true;
        } else {
            mIsSearchFailedWithError = true;
        }
        setCompletionFlags();
        if (runner)
            runner->stopProcess();
        if (!mRepository) {
            writeTime(errorTimePath(mUserName));
            if (mFailureHandler)
                mFailureHandler(mUserName, mProfileName);
        }
    }
}

void QVServerDatabaseDownloader::taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *) {}

QVariantMap QVServerDatabaseDownloader::recordFromLine(const QString &line, int columnOption,
                                                       ChecksumRule checksum)
{
    if (line.size() < kMinimumRecordLine)
        return {};
    DedupSearchData data;
    if (ZPSYNCParser::ParseLineStr(line, &data, columnOption) != 0 || data.text(data.fname).isEmpty() ||
        (checksum == ChecksumRule::Required && data.text(data.checksum).isEmpty()))
        return {};
    QVariantMap record{{QStringLiteral("FILE_PATH"), *data.fname},
                       {QStringLiteral("CHECKSUM"), data.text(data.checksum)},
                       {QStringLiteral("FULLPATH_SEEKID"), data.text(data.fullpath_seekid)},
                       {QStringLiteral("VERSION"), data.text(data.version)}};
    if (data.repo_number)
        record.insert(QStringLiteral("REPO_NUMBER"), *data.repo_number);
    if (data.ref_id)
        record.insert(QStringLiteral("REF_ID"), *data.ref_id);
    if (data.soft_link)
        record.insert(QStringLiteral("SOFT_LINK"), *data.soft_link);
    return record;
}

void QVServerDatabaseDownloader::parseDedupSearchData(const QStringList &lines)
{
    QVariantList records;
    for (const QString &line : lines) {
        const QVariantMap record = recordFromLine(line);
        if (!record.isEmpty())
            records.append(record);
    }
    if (!records.isEmpty()) {
        std::lock_guard lock(mLock);
        mFilesList.append(records);
        const QString last = records.constLast().toMap().value(QStringLiteral("REF_ID")).toString();
        if (!last.isEmpty())
            mRowID = last;
    }
    mRecordsThisRun += records.size();
    if (!records.isEmpty()) {
        mIsOutputReceived = true;
        mShouldStopDBOperationAfterCompletion = false;
        mRecordsDownloadComplete = false;
    } else if (mIsItemsFoundZero) {
        mShouldStopDBOperationAfterCompletion = true;
        mRecordsDownloadComplete = true;
        trace((mRepository
                   ? QStringLiteral(
                         "QVRepoServerDownlaoder: NUMBER OF RECORDS ARE LESS THAN 4000  , i.e.  %1 : ")
                   : QStringLiteral(
                         "QVServerDatabaseDownlaoder NUMBER OF RECORDS ARE LESS THAN 4000  , i.e.  %1 "))
                  .arg(records.size()));
    } else if (!mIsSearchFailedWithError && !mShouldRetryDedupSearch) {
        mShouldStopDBOperationAfterCompletion = false;
        mRecordsDownloadComplete = false;
    }
}

void QVServerDatabaseDownloader::addFilesToDatabase(const QVariantList &records)
{
    const auto controller = mirror();
    if (!controller || !controller->addFilesToServerDBWithFilePathDetails(
                           records, mProfileName, QStringLiteral("Online"),
                           mRepository ? QVServerDatabaseController::RepositoryMirror
                                       : QVServerDatabaseController::AccountMirror))
        trace(QStringLiteral("%1: inserting %2 records for user %3 failed")
                  .arg(name())
                  .arg(records.size())
                  .arg(mUserName));
}

void QVServerDatabaseDownloader::flushRecords()
{
    QVariantList batch;
    {
        std::lock_guard lock(mLock);
        batch.swap(mFilesList);
    }
    if (!batch.isEmpty())
        addFilesToDatabase(batch);
}

void QVServerDatabaseDownloader::removeFilesPostCompletion()
{
    trace(mRepository ? QStringLiteral(" QVRepoServerDownlaoder: REPO DB DOWNLOAD COMPLETED")
                      : QStringLiteral(" QVServerDatabaseDownlaoder: Account DB download completed"));
    QFile::remove(markerPath(mUserName, mRepository));
    QString folder;
    {
        std::lock_guard lock(mLock);
        folder = mRunFolder;
    }
    if (!folder.isEmpty() && !ZPUtility::shouldRetainCoreOperationFiles())
        (void)QuarvelOperationFolder::removeTree(folder);
    QString error;
    if (!SafeFile::replace(resumePath(mUserName, mRepository), rowID().toUtf8(), 0600, &error))
        trace(QStringLiteral("%1: cannot write the resume file: %2").arg(name(), error));
    if (mShouldRemoveAccountRowID && !mRepository)
        QFile::remove(resumePath(mUserName, false));
    mDidComplete = true;
}
