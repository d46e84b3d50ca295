#include "engine/operations/QuarvelRestoreSearchController.h"
#include "common/account/RsyncPlainPort.h"

#include "engine/foundation/RestoreSearchLines.h"

#include "common/runner/EngineRelaunchRule.h"

#include "common/network/ProxyController.h"
#include "engine/operations/QuarvelFactoryHook.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/operations/QuarvelSearchControllerDelegateProtocol.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/UserFileIdentity.h"
#include "engine/runner/QuarvelCoreOperationProcessLib.h"
#include "common/account/QuarvelEngineSecretFiles.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/account/ZPUtility.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>



namespace {

QuarvelFactoryHook<QuarvelRestoreSearchController::LocalSearch> &localSearch()
{
    static QuarvelFactoryHook<QuarvelRestoreSearchController::LocalSearch> hook;
    return hook;
}

const QString kLocalSearchUnavailable =
    QStringLiteral("Local restore search is not available: no listing database of a backup drive can be "
                   "searched on this system");

} // namespace

void QuarvelRestoreSearchController::setLocalSearch(LocalSearch search)
{
    localSearch().set(std::move(search));
}

QString QuarvelRestoreSearchController::localSearchUnavailableText()
{
    return kLocalSearchUnavailable;
}

QString QuarvelRestoreSearchController::unwritableRunFileReason(const QString &failureText)
{
    const QString prefix = QStringLiteral("qvorn error: ");
    for (const QLatin1String subject : {QLatin1String("The argument file "), QLatin1String("The output file ")})
        if (failureText.startsWith(prefix + subject))
            return failureText.mid(prefix.size());
    return {};
}

std::mutex QuarvelRestoreSearchController::sTimingsLock;
QuarvelEngineTimings QuarvelRestoreSearchController::sDefaultTimings;

QuarvelRestoreSearchController::QuarvelRestoreSearchController(std::shared_ptr<QuarvelUserData> user)
    : mUser(std::move(user))
{
    {
        std::lock_guard lock(sTimingsLock);
        mTimings = sDefaultTimings;
    }
    // The installation's pacing holds for search runs as for every other engine run.
    mTimings = mTimings.paced(EnginePacing::load());
    mErrorParser.setDelegate(this);
    trace(QStringLiteral("Initilaize restore search controller"));
}

QuarvelRestoreSearchController::~QuarvelRestoreSearchController()
{
    mDelegateObj = nullptr;
    cancelSearch();
    mQueue.sync([] {});
}

void QuarvelRestoreSearchController::trace(const QString &text) const
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

// ---------------------------------------------------------------------------------------------
// Fields

void QuarvelRestoreSearchController::setExecutorPath(const QString &path)
{
    std::lock_guard lock(mLock);
    mExecutorPath = path;
}

void QuarvelRestoreSearchController::setProxyDetails(const std::optional<ProxyController> &proxy)
{
    std::lock_guard lock(mLock);
    mProxyArgument = proxy ? proxy->proxyArgument() : QStringLiteral("--proxy=");
}

void QuarvelRestoreSearchController::setPathRoot(const QString &root)
{
    std::lock_guard lock(mLock);
    mRootPath = root;
}

void QuarvelRestoreSearchController::setSearchKey(const QString &key)
{
    std::lock_guard lock(mLock);
    mSearchKey = key;
}

void QuarvelRestoreSearchController::setParentFolderPath(const QString &folder)
{
    std::lock_guard lock(mLock);
    mParentFolder = folder;
}

void QuarvelRestoreSearchController::setSnapshotVersion(const QString &version)
{
    std::lock_guard lock(mLock);
    mSnapshotVersion = version;
}

void QuarvelRestoreSearchController::setSearchFolderPath(const QString &folder)
{
    std::lock_guard lock(mLock);
    mSearchFolderPath = folder;
}

void QuarvelRestoreSearchController::setProfile(const QString &profile)
{
    std::lock_guard lock(mLock);
    mProfile = profile;
}

QString QuarvelRestoreSearchController::rootPath() const
{
    std::lock_guard lock(mLock);
    return mRootPath;
}

QString QuarvelRestoreSearchController::searchKey() const
{
    std::lock_guard lock(mLock);
    return mSearchKey;
}

QString QuarvelRestoreSearchController::profile() const
{
    std::lock_guard lock(mLock);
    return mProfile;
}

QString QuarvelRestoreSearchController::parentFolder() const
{
    std::lock_guard lock(mLock);
    return mParentFolder;
}

QString QuarvelRestoreSearchController::snapshotVersion() const
{
    std::lock_guard lock(mLock);
    return mSnapshotVersion;
}

QString QuarvelRestoreSearchController::searchFolderPath() const
{
    std::lock_guard lock(mLock);
    return mSearchFolderPath;
}

bool QuarvelRestoreSearchController::isDedupAccount() const
{
    // The operation's own account record says which server it uses: the registry's guess for an
    // account it has no details of yet is no answer.
    const auto data = mDelegateObj ? mDelegateObj->searchOperationData() : nullptr;
    return mUser->serverType() == 1 || (data && data->serverType() == 1);
}

qint32 QuarvelRestoreSearchController::detailedType() const
{
    const auto data = mDelegateObj ? mDelegateObj->searchOperationData() : nullptr;
    return data ? data->operationDetailedType() : -1;
}

// ---------------------------------------------------------------------------------------------
// Engine search

QStringList QuarvelRestoreSearchController::searchArguments(const QString &outputFile,
                                                            const QString &errorFile)
{
    const QuarvelUserData &user = *mUser;
    const auto data = mDelegateObj ? mDelegateObj->searchOperationData() : nullptr;
    const qint32 detailed = data ? data->operationDetailedType() : -1;
    const qint32 trashType = data ? data->trashRestoreType() : 0;
    const bool second = mShouldUseNewArguments;
    const QString root = rootPath();
    const QString key = searchKey();
    const QString O = QStringLiteral("--o=") + outputFile;
    const QString ER = QStringLiteral("--e=") + errorFile;

    if (!mIsVorn) {
        const QString server = second ? user.serverIP() : user.vornServerIP();
        return {QStringLiteral("-n"),
                QStringLiteral("-r"),
                QStringLiteral("-v"),
                QStringLiteral("-t"),
                QStringLiteral("--timeout=900"),
                QStringLiteral("--progress"),
                QStringLiteral("--block-size=30720"),
                QStringLiteral("--xml-output"),
                O,
                ER,
                RsyncPlainPort::argument(),
                QStringLiteral("%1@%2::zephane%3%4").arg(user.loggedUserName(), server, root, key)};
    }

    if (!mSecrets) {
        mSecrets = std::make_unique<QuarvelEngineSecretFiles>(
            StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineOperationSecretFolderPath"))),
            QuarvelOperationFileAccess::fileOwnerOfProfile(profile()));
    }
    const QString PK = mSecrets->privateKeyArgument(user.encodedPrivKey());
    const QString PW = mSecrets->passwordFileArgument(user.encodedPwd());
    if (PK.isNull() || PW.isNull())
        return {};
    QString PX;
    {
        std::lock_guard lock(mLock);
        PX = mProxyArgument;
    }
    const QString PT = mUseRetryPort ? EngineRelaunchRule::retryPortArgument() : user.port();
    const QString TG = QStringLiteral("%1@%2::home/%3%4")
                           .arg(user.userName().toLower(),
                                mUseServerAddress ? user.serverIP() : user.vornServerIP(), root, key);
    const QString DV = QStringLiteral("--device-id=") + user.deviceID();
    const QString VR = QStringLiteral("--prv-versions=%1").arg(mFolderVersion.load());
    const QString SD =
        QStringLiteral("--snapshot-edate=") + (mDelegateObj ? mDelegateObj->snapShotEndDate() : QString());
    const QString timeout = QStringLiteral("--timeout=900");
    const QString kase = QStringLiteral("--case");
    const QString xml = QStringLiteral("--xml-output");
    const QString encode = QStringLiteral("--encode");
    const QString search = QStringLiteral("--search");
    const QString file = QStringLiteral("--file");
    const QString trash = QStringLiteral("--trash");
    const QString criteria = QStringLiteral("--search-criteria=2");
    const bool dedup = isDedupAccount();

    if (mIsFolderVersionRestore) {
        QStringList arguments = dedup ? QStringList{timeout, kase, xml, encode, search, file, VR, PX, PW, PK, DV, O, ER, PT, TG}
                                      : QStringList{timeout, kase, xml, encode, search, file, VR, PX, PW, PK, O, ER, PT, TG};
        if (mSearchesTrash)
            arguments.insert(arguments.indexOf(search) + 1, trash);
        return arguments;
    }
    if (dedup) {
        if (detailed == 3 && !second)
            return {timeout, kase, xml, encode, search, trash, PX, O, ER, PW, PK, DV, PT, TG};
        if (detailed == 3)
            return {timeout, kase, xml, encode, search, trash, PX, criteria, O, ER, PW, PK, DV, PT, TG};
        if (detailed == 5)
            return {timeout,
                    QStringLiteral("--all"),
                    xml,
                    encode,
                    QStringLiteral("--snap-shot2"),
                    QStringLiteral("--snapshot-sdate=0"),
                    SD,
                    O,
                    ER,
                    PX,
                    kase,
                    PW,
                    PK,
                    DV,
                    PT,
                    TG};
        if (!second)
            return {timeout, kase, xml, encode, search, PX, PW, PK, DV, file, O, ER, PT, TG};
        return {timeout, kase, xml, encode, search, PX, criteria, PW, PK, DV, file, O, ER, PT, TG};
    }
    if (detailed == 3 && trashType == 1)
        return {timeout, kase, xml, encode, search, trash, PX, O, ER, PW, PK, PT, TG};
    return {timeout, kase, xml, encode, search, PX, PW, PK, file, O, ER, PT, TG};
}

void QuarvelRestoreSearchController::startSearchWithProcessLib()
{
    mRunning = true;
    mCancelled = false;
    mQueue.async([this] { runSearch(); });
}

QString QuarvelRestoreSearchController::makeSearchFolder()
{
    QString parent;
    QString profile;
    {
        std::lock_guard lock(mLock);
        parent = mSearchFolderPath;
        profile = mProfile;
    }
    while (parent.size() > 1 && parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    if (parent.isEmpty()) {
        trace(QStringLiteral("Restore search has no search folder"));
        return {};
    }
    const QString folder = QStringLiteral("%1/Search_%2/").arg(parent).arg(++mSearchNumber);
    if (const Result<bool> made = QuarvelOperationFolder::recreateRunFolder(folder); !made) {
        trace(QStringLiteral("Restore search folder %1 not made: %2").arg(folder, made.error()));
        return {};
    }
    return folder;
}

void QuarvelRestoreSearchController::runSearch()
{
    // A failure belongs to the run it ended: the next search of this controller reports its own.
    mFailed = false;
    if (mCancelled) {
        mRunning = false;
        if (QuarvelSearchControllerDelegateProtocol *delegate = mDelegateObj)
            delegate->searchDidCancel(this);
        return;
    }
    const QString folder = makeSearchFolder();
    if (folder.isEmpty()) {
        fail(QStringLiteral("qvorn error: the restore search could not make its output folder"));
        return;
    }
    {
        std::lock_guard lock(mLock);
        mCurrentSearchFolder = folder;
    }
    const QString outFile = folder + QStringLiteral("OutData.txt");
    const QString errFile = folder + QStringLiteral("ErrorData.txt");
    const QString argFile = folder + QStringLiteral("ArgData.txt");
    const QStringList arguments = searchArguments(outFile, errFile);
    QString error;
    if (arguments.isEmpty()) {
        error = QStringLiteral("the account's secrets could not be handed to the transfer engine");
    } else if (const Result<bool> written = QuarvelOperationFileAccess::writeRunFile(
                   argFile, arguments.join(QLatin1Char('\n')).toUtf8(), profile());
               !written) {
        error = QuarvelOperationFileAccess::unwritableRunFileReason(
            QStringLiteral("The argument file %1 of the search"), argFile, written.error());
    }
    if (!error.isEmpty()) {
        trace(QStringLiteral("Restore search not started: %1").arg(error));
        if (!ZPUtility::shouldRetainCoreOperationFiles())
            (void)QuarvelOperationFolder::removeTree(folder);
        fail(QStringLiteral("qvorn error: ") + error);
        return;
    }
    mShouldRetrySearch = false;
    mFileCountAtRunStart = mFileCount.load();

    QuarvelCoreOperationProcessLib runner(this);
    QString executor;
    {
        std::lock_guard lock(mLock);
        executor = mExecutorPath;
    }
    runner.setArguments({executor, QStringLiteral("--utf8-cmd=") + argFile});
    runner.setProfile(profile());
    runner.setOutDataFilePath(outFile);
    runner.setErrorDataFilePath(errFile);
    runner.setTimings(mTimings);
    if (!mIsVorn)
        runner.setEnvironment({{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
                               {QStringLiteral("RSYNC_PASSWORD"), mUser->password()}});
    {
        std::lock_guard lock(mLock);
        mRunner = &runner;
    }
    // A cancel that came while the run was being prepared keeps the child from starting.
    if (mCancelled)
        runner.stopProcess();
    // Held open until the run's end is judged: what the engine wrote keeps its blocks after the
    // runner removes the file, so the room check meets the disk as the engine left it.
    // Opened with the rights the path's place asks for (the profile user's in the user's folders).
    int heldOutput = -1;
    UserFileIdentity::runForPath(outFile, profile(), [&] {
        heldOutput = ::open(QFile::encodeName(outFile).constData(),
                            O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        return heldOutput >= 0;
    });
    if (QuarvelSearchControllerDelegateProtocol *delegate = mDelegateObj)
        delegate->searchDidStart(this);
    runner.startProcess();
    if (heldOutput >= 0)
        ::close(heldOutput);
    {
        std::lock_guard lock(mLock);
        mRunner = nullptr;
    }
    if (!ZPUtility::shouldRetainCoreOperationFiles())
        (void)QuarvelOperationFolder::removeTree(folder);
}

void QuarvelRestoreSearchController::stopRunner()
{
    std::lock_guard lock(mLock);
    if (mRunner)
        mRunner->stopProcess();
}

void QuarvelRestoreSearchController::fail(const QString &text)
{
    mRunning = false;
    if (mFailed.exchange(true))
        return;
    stopRunner();
    if (QuarvelSearchControllerDelegateProtocol *delegate = mDelegateObj)
        delegate->searchDidFailWithError(text, this);
}

QString QuarvelRestoreSearchController::lostOutputReason() const
{
    QString folder;
    {
        std::lock_guard lock(mLock);
        folder = mCurrentSearchFolder;
    }
    if (folder.isEmpty())
        return {};
    // A file of one byte takes a block of the disk as a line of output does; the output file itself
    // is the engine's while it runs, or already gone.
    const QString probe = folder + QStringLiteral("OutData.room");
    const Result<bool> written =
        QuarvelOperationFileAccess::writeRunFile(probe, QByteArrayLiteral("\n"), profile());
    if (written) {
        // Removed with the rights it was written with: the folder may be the user's.
        UserFileIdentity::runForPath(probe, profile(), [&] { return QFile::remove(probe); });
        return {};
    }
    trace(QStringLiteral("Restore search output folder %1 has no room: %2").arg(folder, written.error()));
    return QuarvelOperationFileAccess::unwritableRunFileReason(
        QStringLiteral("The output file %1 of the search"), folder + QStringLiteral("OutData.txt"),
        written.error());
}

bool QuarvelRestoreSearchController::decideRetryOrFail(const QString &text, const char *logFormat)
{
    const QString lowered = text.toLower();
    const QuarvelOperationErrorDataModel &record = mErrorParser.parseErrorWithOutput(lowered);
    if (record.FailureType() == QuarvelOperationErrorDataModel::Retry && isDedupAccount() &&
        !mIsOutputReceived && !mShouldUseNewArguments) {
        trace(QString::fromLatin1(logFormat).arg(text));
        mShouldRetrySearch = true;
        mRunning = false;
        stopRunner();
        return true;
    }
    // An engine that could not write its output says so in general terms, if at all: the disk's
    // own answer is the reason.
    const QString lost = lostOutputReason();
    fail(lost.isEmpty() ? text : QStringLiteral("qvorn error: ") + lost);
    return false;
}

void QuarvelRestoreSearchController::updateProgress(const QString &text)
{
    if (mCancelled || mFailed || mShouldRetrySearch)
        return;
    if (RestoreSearchLines::holdsHardFailurePhrase(text)) {
        decideRetryOrFail(text, "Retry error received during search for restore in output file : %1");
        return;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (mIsVorn)
        parseEngineRecords(lines);
    else
        parseRsyncRecords(lines);
}

void QuarvelRestoreSearchController::getError(const QString &text)
{
    trace(QStringLiteral("Search failed:%1").arg(text));
    if (mCancelled || mFailed || mShouldRetrySearch) {
        stopRunner();
        return;
    }
    // The rest of a run that will be started again says nothing more.
    if (mRelaunchDue)
        return;
    if (mIsVorn && mRelaunches < EngineRelaunchRule::kMaximumRelaunches) {
        const EngineRelaunchRule::Failure failure = EngineRelaunchRule::classify(text);
        const bool onAddress = failure == EngineRelaunchRule::Failure::NameResolution;
        if (failure == EngineRelaunchRule::Failure::Network ||
            (onAddress && mUser && !mUser->serverIP().isEmpty() && !mUser->vornServerIP().isEmpty())) {
            mRelaunchOnAddress = onAddress;
            mRelaunchDue = true;
            return;
        }
    }
    if (RestoreSearchLines::holdsHardFailurePhrase(text)) {
        decideRetryOrFail(text, "Retry error received during search for restore in error file :  %1");
        return;
    }
    if (mIsVorn)
        return;
    if (text.contains(QLatin1String("error:"), Qt::CaseInsensitive)) {
        fail(text);
        return;
    }
    parseRsyncRecords(text.split(QLatin1Char('\n')));
}

void QuarvelRestoreSearchController::processFinished(int exitStatus, bool launched)
{
    if (mRelaunchDue.exchange(false) && !mCancelled && !mFailed) {
        ++mRelaunches;
        mUseRetryPort = true;
        if (mRelaunchOnAddress)
            mUseServerAddress = true;
        trace(QStringLiteral("Restore search could not reach the server: relaunch %1").arg(mRelaunches.load()));
        startSearchWithProcessLib();
        return;
    }
    if (mShouldRetrySearch) {
        trace(QStringLiteral("Will retry restore search"));
        trace(QStringLiteral("Retrying search with new arguments."));
        mShouldUseNewArguments = true;
        startSearchWithProcessLib();
        return;
    }
    QuarvelSearchControllerDelegateProtocol *delegate = mDelegateObj;
    if (mCancelled) {
        mRunning = false;
        if (delegate)
            delegate->searchDidCancel(this);
        return;
    }
    if (mFailed)
        return;
    // An engine that did not start, or ended in error without saying so, has not searched: its
    // silence is no empty folder. Nor is the silence of an engine whose output found no room on
    // the disk, whatever its exit status says.
    const bool nothingFound = mFileCount == mFileCountAtRunStart;
    const QString lost = launched && (exitStatus != 0 || nothingFound) ? lostOutputReason() : QString();
    if (!lost.isEmpty()) {
        fail(QStringLiteral("qvorn error: ") + lost);
        return;
    }
    if (!launched || exitStatus != 0) {
        fail(launched ? QStringLiteral("qvorn error: the search ended with exit status %1").arg(exitStatus)
                      : QStringLiteral("qvorn error: the transfer engine could not be started"));
        return;
    }
    mRunning = false;
    if (delegate)
        delegate->searchDidFinishSuccessfully(this);
}

void QuarvelRestoreSearchController::taskDidReceiveData(const QString &text, QuarvelCoreOperationProcessLib *)
{
    updateProgress(text);
}

void QuarvelRestoreSearchController::taskDidReceiveError(const QString &text,
                                                         QuarvelCoreOperationProcessLib *)
{
    getError(text);
}

void QuarvelRestoreSearchController::taskDidFinishedForEngine(QuarvelCoreOperationProcessLib *runner)
{
    const bool launched = runner->processId() != 0 && runner->lastTerminationStatus() >= 0;
    processFinished(launched ? runner->lastTerminationStatus() : -1, launched);
}

// ---------------------------------------------------------------------------------------------
// Output records

void QuarvelRestoreSearchController::parseEngineRecords(const QStringList &lines)
{
    const bool snapshot = detailedType() == 5;
    QVariantList batch;
    for (const QString &line : lines) {
        std::optional<QVariantMap> file = RestoreSearchLines::storageRecord(line, snapshot);
        // An empty folder is named on its own; the list creator decides what to make of it.
        if (!file && !snapshot)
            file = RestoreSearchLines::storageFolderRecord(line);
        if (!file)
            continue;
        batch.append(*file);
        mIsOutputReceived = true;
        handOn(batch, false);
    }
    handOn(batch, true);
}

void QuarvelRestoreSearchController::handOn(QVariantList &batch, bool last)
{
    if (batch.size() < (last ? 1 : mRecordBatchSize.load()))
        return;
    mFileCount += batch.size();
    if (QuarvelSearchControllerDelegateProtocol *delegate = mDelegateObj)
        delegate->searchDidReceiveData(batch, this);
    batch.clear();
}

void QuarvelRestoreSearchController::parseRsyncRecords(const QStringList &lines)
{
    const QString key = searchKey();
    const QString parent = parentFolder();
    QVariantList batch;
    for (const QString &line : lines) {
        if (mCancelled)
            return;
        std::optional<QVariantMap> file = RestoreSearchLines::rsyncRecord(line, key);
        if (!file)
            continue;
        file->insert(QStringLiteral("FileName"), parent + file->value(QStringLiteral("FileName")).toString());
        batch.append(*file);
        handOn(batch, false);
    }
    handOn(batch, true);
}

// ---------------------------------------------------------------------------------------------
// Local searches, cancel

void QuarvelRestoreSearchController::startSearchForFiles(const QVariantMap &folderAndFiles)
{
    trace(QStringLiteral("Start search for files: %1").arg(folderAndFiles.keys().join(QStringLiteral(", "))));
    mRunning = true;
    runLocalSearch({{QStringLiteral("operationType"), 3}, {QStringLiteral("data"), folderAndFiles}});
}

void QuarvelRestoreSearchController::startLocalSearch()
{
    trace(QStringLiteral("Start local search"));
    mCancelled = false;
    mRunning = true;
    QVariantMap request;
    switch (mOpType) {
    case 0:
        request = {{QStringLiteral("operationType"), 4},
                   {QStringLiteral("data"), QVariantMap{{QStringLiteral("SearchKey"), searchKey()},
                                                        {QStringLiteral("PathRootForSearch"), rootPath()}}}};
        break;
    case 1:
        request =
            mIsFolderVersionRestore
                ? QVariantMap{{QStringLiteral("operationType"), 2},
                              {QStringLiteral("data"), QVariantMap{{QStringLiteral("RootPath"), rootPath()},
                                                                   {QStringLiteral("folderVersionInfo"),
                                                                    QString::number(mFolderVersion)}}}}
                : QVariantMap{{QStringLiteral("operationType"), 5}, {QStringLiteral("data"), rootPath()}};
        break;
    default:
        break;
    }
    runLocalSearch(request);
}

void QuarvelRestoreSearchController::runLocalSearch(const QVariantMap &request)
{
    mQueue.async([this, request] {
        const LocalSearch search = localSearch().get();
        if (const std::optional<QVariantList> records = search ? search(*this, request) : std::nullopt) {
            if (!records->isEmpty())
                mIsOutputReceived = true;
            mFileCount += records->size();
            QuarvelSearchControllerDelegateProtocol *delegate = mDelegateObj;
            if (delegate && !mCancelled)
                delegate->searchDidReceiveData(*records, this);
            mRunning = false;
            if (delegate && mCancelled)
                delegate->searchDidCancel(this);
            else if (delegate)
                delegate->searchDidFinishSuccessfully(this);
            return;
        }
        // Without a listing database to search the restore cannot list anything: it ends with a
        // failure the user can read, never as a restore of nothing.
        trace(kLocalSearchUnavailable);
        fail(kLocalSearchUnavailable);
    });
}

void QuarvelRestoreSearchController::closeFileSearchDBQuery()
{
    // No listing database is opened by this controller.
}

void QuarvelRestoreSearchController::cancelSearch()
{
    trace(QStringLiteral("Cancelling search Operation"));
    mCancelled = true;
    stopRunner();
}
