#include "engine/shell/SearchController.h"

#include "common/platform/SystemErrorText.h"
#include "engine/shell/WifiDeviceFolderWalk.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/RestoreSearchLines.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/LocalListingSearch.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/ProxyController.h"
#include "engine/operations/DirectoryEntries.h"
#include "common/platform/Descriptor.h"
#include "common/platform/RegularFile.h"
#include "common/platform/SafeFile.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kTimeout = QStringLiteral("--timeout=900");
const QString kCase = QStringLiteral("--case");
const QString kXml = QStringLiteral("--xml-output");
const QString kEncode = QStringLiteral("--encode");
const QString kSearch = QStringLiteral("--search");

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

} // namespace

SearchController::SearchController(const ClientUser &user, bool isVorn) : mUser(user), mIsVorn(isVorn)
{
    mCommandExe.setDelegate(this);
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(
        QStringLiteral("Initilaize restore search controller for Vorn account "), true);
}

SearchController::~SearchController()
{
    waitForQuery();
    mCommandExe.setDelegate(nullptr);
    mCommandExe.stopProcess();
}

void SearchController::setProxyDetails(const ProxyController &proxy)
{
    mProxyObject = std::make_unique<ProxyController>(proxy);
}

QString SearchController::rsyncServer() const
{
    return mUser.serverIP().isEmpty() ? mUser.VornServerIP() : mUser.serverIP();
}

bool SearchController::dedupAccount() const
{
    if (mIsDedup)
        return *mIsDedup;
    UserDS *registry = UserDS::userDsObject();
    return registry && registry->isDedupServerForUserName(mUser.UserName());
}

QStringList SearchController::rsyncArguments() const
{
    return {QStringLiteral("-n"),
            QStringLiteral("-r"),
            QStringLiteral("-v"),
            QStringLiteral("-t"),
            QStringLiteral("--timeout=90"),
            QStringLiteral("--progress"),
            QStringLiteral("--block-size=30720"),
            rsyncPortArgument(),
            QStringLiteral("%1@%2::zephane%3%4").arg(mUser.UserName(), rsyncServer(), mRootPath, mSearchkey)};
}

QStringList SearchController::searchArguments()
{
    if (!mIsVorn)
        return rsyncArguments();
    if (!mSecrets) {
        mSecrets = std::make_unique<QuarvelEngineSecretFiles>(
            StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineOperationSecretFolderPath"))),
            mRunAs ? std::optional<SafeFile::Owner>(SafeFile::Owner{mRunAs->uid, mRunAs->gid}) : std::nullopt);
    }
    const QString PK = mSecrets->privateKeyArgument(mUser.EncodedPrivKey());
    const QString PW = mSecrets->passwordFileArgument(mUser.EncodedPwd());
    if (PK.isNull() || PW.isNull())
        return {};
    QString PX = mProxyObject ? mProxyObject->proxyArgument() : QStringLiteral("--proxy=");
    // A proxy with credentials goes through an owner-only file: argv is readable by everyone.
    if (PX != QLatin1String("--proxy=")) {
        PX = mSecrets->argumentsFileArgument({PX});
        if (PX.isNull())
            return {};
    }
    const QString PT = mUser.Port();
    const QString TG = QStringLiteral("%1@%2::home/%3%4")
                           .arg(mUser.UserName().toLower(), mUser.VornServerIP(), mRootPath, mSearchkey);
    const QString DV = QStringLiteral("--device-id=") + (mDelegateObj ? mDelegateObj->deviceId() : QString());
    const bool dedup = dedupAccount();

    if (isFolderVersionRestore) {
        const QString VR = QStringLiteral("--prv-versions=%1").arg(folderVersion);
        const QString file = QStringLiteral("--file");
        if (dedup)
            return {kTimeout, kCase, kXml, kEncode, kSearch, file, VR, PX, PW, PK, DV, PT, TG};
        return {kTimeout, kCase, kXml, kEncode, kSearch, file, VR, PX, PW, PK, PT, TG};
    }
    if (!dedup)
        return {kTimeout, kCase, kXml, kEncode, kSearch, PX, PW, PK, PT, TG};
    if (mDelegateObj && mDelegateObj->ownerIsDedupTrashRestore())
        return {kTimeout, kCase, kXml, kEncode, kSearch, QStringLiteral("--trash"), PX, PW, PK, DV, PT, TG};
    if (mDelegateObj && mDelegateObj->ownerIsSnapShot())
        return {kTimeout,
                QStringLiteral("--all"),
                kXml,
                kEncode,
                QStringLiteral("--snap-shot2"),
                QStringLiteral("--snapshot-sdate=0"),
                QStringLiteral("--snapshot-edate=") + mDelegateObj->snapShotEndDate(),
                PX,
                kCase,
                PW,
                PK,
                DV,
                PT,
                TG};
    return {kTimeout, kCase, kXml, kEncode, kSearch, PX, PW, PK, DV, PT, TG};
}

void SearchController::startSearch()
{
    _isRunning = true;
    mSearchWasCancelled = false;
    fileCount = 0;
    mFileList.clear();
    mDeliveredLines.clear();

    const QStringList arguments = searchArguments();
    QString base = mSearchFolderPath.isEmpty()
                       ? StandardPath::standardize(ZPLocalizedString(QStringLiteral("SearchRefFilePath")))
                       : mSearchFolderPath;
    QDir().mkpath(base);
    // A folder of this search's own: two searches never read each other's chunks.
    mOutputFolder = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("search-XXXXXX")));
    if (arguments.isEmpty() || !mOutputFolder->isValid()) {
        fail(arguments.isEmpty() ? QStringLiteral("qvorn error: the account's secrets could not be handed to the engine")
                                 : QStringLiteral("qvorn error: no search folder in %1").arg(base));
        return;
    }
    if (mRunAs) {
        // Given by descriptor, the folder itself never followed as a link.
        const int folder = ::open(QFile::encodeName(mOutputFolder->path()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0 || ::fchown(folder, mRunAs->uid, mRunAs->gid) != 0)
            trace(QStringLiteral("Search folder not given to %1").arg(mRunAs->name));
        if (folder >= 0)
            ::close(folder);
    }

    QMap<QString, QString> environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    // The rsync engine reads the password from its environment: the child's only, never ours.
    if (!mIsVorn)
        environment.insert(QStringLiteral("RSYNC_PASSWORD"), decryptedString(mUser.Password()));
    else
        mCommandExe.setPassword(mUser.EncodedPwd());
    mCommandExe.setEnvironment(environment);
    mCommandExe.setRunAs(mRunAs);
    mCommandExe.setCommandString(mQVSExecutorPath);
    mCommandExe.setCommandArguments(arguments);
    mCommandExe.setVornServerIP(mUser.VornServerIP());
    mCommandExe.setServerIP(mUser.serverIP());
    mCommandExe.performAsynchronousExecutionFor(2, mOutputFolder->path());
    if (mDelegateObj)
        mDelegateObj->searchDidStart(*this);
}

namespace {

// A chunk the search engine writes is a few megabytes at most; one past this is refused.
constexpr qint64 kMaxChunkBytes = 64 * 1024 * 1024;

} // namespace

// The output folder is the run-as user's once given over: its chunks are read fd-relative from the
// folder opened without links, each a regular file never followed as a link, and read and removed
// with that user's rights, so whatever stands there shows the engine nothing the user could not read.
std::optional<QByteArray> SearchController::readChunk(int folderFd, const QByteArray &name)
{
    RegularFile::Content content;
    const auto work = [&] {
        const RegularFile::Opened opened = RegularFile::openAt(folderFd, name);
        if (!opened.ok()) {
            content.error = opened.error;
        } else {
            const Descriptor fd(opened.fd);
            content = RegularFile::readAll(fd.get(), kMaxChunkBytes);
        }
        ::unlinkat(folderFd, name.constData(), 0);
        return true;
    };
    if (mRunAs ? !UserFileIdentity::run(*mRunAs, work) : !work()) {
        trace(QStringLiteral("Search output %1 not read: the user's rights could not be taken").arg(QString::fromUtf8(name)));
        return std::nullopt;
    }
    if (!content.ok()) {
        trace(QStringLiteral("Search output %1 not read: %2").arg(QString::fromUtf8(name), content.error));
        return std::nullopt;
    }
    return content.bytes;
}

QStringList SearchController::readDataFromFile(const QString &fileName)
{
    if (!mOutputFolder)
        return {};
    const Descriptor folder(UserFileIdentity::openFolderWithoutLinks(mOutputFolder->path()));
    if (folder.get() < 0)
        return {};
    const std::optional<QByteArray> bytes = readChunk(folder.get(), QFile::encodeName(fileName));
    return bytes ? QString::fromUtf8(*bytes).split(QLatin1Char('\n')) : QStringList();
}

void SearchController::readOutPut(QVCommandExcecuter &)
{
    if (!mOutputFolder)
        return;
    const int opened = UserFileIdentity::openFolderWithoutLinks(mOutputFolder->path());
    if (opened < 0) {
        trace(QStringLiteral("Search output folder %1 not read: %2")
                  .arg(mOutputFolder->path(), SystemErrorText::of(errno)));
        return;
    }
    const Descriptor folder(opened);
    QList<QByteArray> names;
    {
        DirectoryEntries entries(::dup(folder.get()), QString());
        DirectoryEntries::Entry entry;
        // The executer writes each chunk under a hidden name beside it and renames it into place:
        // a hidden name is a chunk still being written, whose lines come again in the next one.
        while (entries.next(entry))
            if (!entry.isDirectory && !entry.name.startsWith('.'))
                names.append(entry.name);
    }
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : std::as_const(names)) {
        if (mSearchWasCancelled)
            return;
        const std::optional<QByteArray> bytes = readChunk(folder.get(), name);
        if (!bytes)
            continue;
        const QStringList lines = QString::fromUtf8(*bytes).split(QLatin1Char('\n'));
        if (mIsVorn)
            parseSearchOutput(lines);
        else
            searchFileInOutput(lines);
    }
}

bool SearchController::takeNewLine(const QString &line)
{
    const qsizetype before = mDeliveredLines.size();
    mDeliveredLines.insert(line);
    return mDeliveredLines.size() != before;
}

void SearchController::parseSearchOutput(const QStringList &lines)
{
    const bool snapshot = mDelegateObj && mDelegateObj->isSnapShot();
    QVariantList taken;
    for (const QString &line : lines)
        if (std::optional<QVariantMap> file = RestoreSearchLines::storageRecord(line, snapshot);
            file && takeNewLine(snapshot ? QLatin1Char('v') + line : line))
            taken.append(*file);
    fileCount += taken.size();
    if (mDelegateObj)
        mDelegateObj->searchDidReceiveData(taken, *this);
}

void SearchController::searchFileInOutput(const QStringList &lines)
{
    QVariantList taken;
    for (const QString &line : lines) {
        if (mSearchWasCancelled) {
            if (mDelegateObj)
                mDelegateObj->searchDidCancel(*this);
            return;
        }
        if (std::optional<QVariantMap> file = RestoreSearchLines::rsyncRecord(line, mSearchkey);
            file && takeNewLine(line))
            taken.append(*file);
    }
    if (mDelegateObj)
        mDelegateObj->searchDidReceiveData(taken, *this);
    mFileList.append(taken);
}

void SearchController::vornTaskFinished(QVCommandExcecuter &runner)
{
    if (mSearchWasCancelled) {
        endSearch();
        if (mDelegateObj)
            mDelegateObj->searchDidCancel(*this);
        return;
    }
    const QString error = runner.errorStr();
    const QStringList lines = (runner.outStr() + QLatin1Char('\n') + error).split(QLatin1Char('\n'));
    if (mIsVorn) {
        parseSearchOutput(lines);
        const QString lowered = lines.join(QLatin1Char('\n')).toLower();
        if (error.contains(QLatin1String("qvorn error:")) || RestoreSearchLines::holdsDeviceFailurePhrase(lowered)) {
            fail(error);
            return;
        }
    } else {
        if (error.contains(QLatin1String("error:"), Qt::CaseInsensitive)) {
            fail(error);
            return;
        }
        searchFileInOutput(lines);
    }
    // An engine that could not start has searched nothing: no success for a search that never ran.
    if (!runner.launchError().isEmpty()) {
        fail(QStringLiteral("qvorn error: %1").arg(runner.launchError()));
        return;
    }
    endSearch();
    if (mDelegateObj)
        mDelegateObj->searchDidFinishSuccessfully(*this);
    mFileList.clear();
}

void SearchController::fail(const QString &error)
{
    trace(QStringLiteral("Search failed:%1").arg(error));
    endSearch();
    if (mDelegateObj)
        mDelegateObj->searchDidFailWithError(error, *this);
}

void SearchController::endSearch()
{
    _isRunning = false;
    mOutputFolder.reset();
    if (mSecrets)
        mSecrets->remove();
    mSecrets.reset();
}

void SearchController::cancelSearch()
{
    mSearchWasCancelled = true;
    mWalkCancelled = true;
    if (mCommandExe.isRunning())
        stopRunner();
}

void SearchController::stopRunner()
{
    if (mDelegateObj && mDelegateObj->isLegacyJobManager())
        mCommandExe.stopProcessForRestore();
    else
        stopProcessOnly();
}

void SearchController::stopProcessOnly()
{
    // A stopped run reports nothing: the search ends here.
    mCommandExe.stopProcess();
    endSearch();
}

void RSyncSearchController::stopRunner()
{
    // The rsync job manager hears nothing more of a cancelled listing.
    stopProcessOnly();
}

void SearchController::waitForQuery()
{
    if (mQueryThread.joinable())
        mQueryThread.join();
}

bool SearchController::openListing(bool dedupFolder, QString *error)
{
    waitForQuery();
    const QString drive = mQVSupportFileManger ? mQVSupportFileManger->destinationDrive() : QString();
    const QString device = mDelegateObj ? mDelegateObj->deviceId() : QString();
    const QString file = LocalListingSearch::listingFile(drive, mUser.UserName(), dedupFolder, device);
    // A search reads the listing: it never makes one, nor follows a link on the drive.
    if (file.isEmpty() || SafeFile::isSymbolicLink(file) || !QFileInfo(file).isFile()) {
        *error = QStringLiteral("no listing database at %1").arg(file);
        return false;
    }
    // The drive is the profile's: the listing, and SQLite's side files beside it, are opened with its
    // user's rights on every thread that touches them (the query's own included).
    mFileSearchDbQuery = std::make_unique<LocalQVDatabaseWrapper>(mRunAs);
    mFileSearchDbQuery->setIsDedupServer(dedupFolder);
    return mFileSearchDbQuery->initializeDatabaseAtPath(QFileInfo(file).path() + QLatin1Char('/'),
                                                       mUser.UserName(), true, error);
}

void SearchController::runQuery(std::function<QVariantList(LocalQVDatabaseWrapper &)> query)
{
    if (!mReplyContext)
        mReplyContext = std::make_unique<QObject>();
    QObject *context = mReplyContext.get();
    LocalQVDatabaseWrapper *database = mFileSearchDbQuery.get();
    // The thread is joined before the context goes, so the queued answer never outlives this search.
    mQueryThread = std::thread([this, context, database, query = std::move(query)] {
        const QVariantList output = query(*database);
        QMetaObject::invokeMethod(context, [this, output] { queryFinishedWithOutput(output); },
                                  Qt::QueuedConnection);
    });
}

void SearchController::startLocalSearch()
{
    const QString drive = mQVSupportFileManger ? mQVSupportFileManger->destinationDrive() : QString();
    if (drive.isEmpty() || !QFileInfo(drive).isDir()) {
        // The drive is gone: the job must hear of it rather than wait for an answer.
        fail(QStringLiteral("The backup drive %1 is not available").arg(drive));
        return;
    }
    mSearchWasCancelled = false;
    _isRunning = true;
    fileCount = 0;
    QString error;
    if (!openListing(dedupAccount(), &error)) {
        queryFailedWithError(error);
        return;
    }
    const QString root = mRootPath;
    if (opType == 2) {
        runQuery([root](LocalQVDatabaseWrapper &db) { return db.searchEncryptedNameForPath(root); });
    } else if (opType == 1 && isFolderVersionRestore) {
        const QVariantMap request{{QStringLiteral("RootPath"), root},
                                  {QStringLiteral("folderVersionInfo"), QString::number(folderVersion)}};
        runQuery([request](LocalQVDatabaseWrapper &db) {
            return db.searchEncryptedNameInsidePathForFolderVersion(request);
        });
    } else if (opType == 1) {
        runQuery([root](LocalQVDatabaseWrapper &db) { return db.searchEncryptedNameInsidePath(root); });
    } else {
        const QVariantMap request{{QStringLiteral("SearchKey"), mSearchkey},
                                  {QStringLiteral("PathRootForSearch"), root}};
        runQuery([request](LocalQVDatabaseWrapper &db) { return db.searchForKeyInsidePath(request); });
    }
    if (mDelegateObj)
        mDelegateObj->searchDidStart(*this);
}

void SearchController::startSearchForFiles(const QVariantMap &request)
{
    _isRunning = true;
    fileCount = 0;
    QString error;
    if (!openListing(dedupAccount() && mIsLocalSearch, &error)) {
        queryFailedWithError(error);
        return;
    }
    runQuery([request](LocalQVDatabaseWrapper &db) { return db.searchEncryptedNameForPaths(request); });
    if (mDelegateObj)
        mDelegateObj->searchDidStart(*this);
}

void SearchController::performSearchUsingTempFolderStructure()
{
    waitForQuery();
    WifiDeviceFolderWalk::Request request;
    request.drive = mQVSupportFileManger ? mQVSupportFileManger->destinationDrive() : QString();
    request.account = mUser.UserName();
    request.searchKey = mSearchkey;
    request.global = mIsGlobalSearch;
    request.runAs = mRunAs;
    const auto plan = WifiDeviceFolderWalk::plan(request);
    if (request.drive.isEmpty() || !plan) {
        fail(QStringLiteral("No device folder to walk for \"%1\"").arg(mSearchkey));
        return;
    }
    mWalkCancelled = false;
    if (!mReplyContext)
        mReplyContext = std::make_unique<QObject>();
    QObject *context = mReplyContext.get();
    const auto post = [context](std::function<void()> work) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    };
    WifiDeviceFolderWalk::Hooks hooks;
    hooks.stillRunning = [this] { return !mWalkCancelled.load(); };
    hooks.batch = [this, post](const QVariantList &results) {
        post([this, results] {
            fileCount += results.size();
            if (mDelegateObj)
                mDelegateObj->searchDidReceiveData(results, *this);
        });
    };
    hooks.finished = [this, post] {
        post([this] {
            if (mDelegateObj)
                mDelegateObj->searchDidFinishSuccessfully(*this);
        });
    };
    hooks.cancelled = [this, post] {
        post([this] {
            if (mDelegateObj)
                mDelegateObj->searchDidCancel(*this);
            closeFileSearchDBQuery();
        });
    };
    // Joined before the context goes, so no queued report outlives this search.
    mQueryThread = std::thread([request, plan = *plan, hooks] { WifiDeviceFolderWalk::run(request, plan, hooks); });
}

void SearchController::queryFinishedWithOutput(const QVariantList &output)
{
    waitForQuery();
    // A cancelled search hands nothing over, even when its query had already run to the end.
    if (!_isRunning || mSearchWasCancelled) {
        _isRunning = false;
        if (mDelegateObj)
            mDelegateObj->searchDidCancel(*this);
        closeFileSearchDBQuery();
        return;
    }
    _isRunning = false;
    fileCount += output.size();
    if (mDelegateObj) {
        mDelegateObj->searchDidReceiveData(output, *this);
        mDelegateObj->searchDidFinishSuccessfully(*this);
    }
}

void SearchController::queryFailedWithError(const QString &error)
{
    trace(QStringLiteral("Local search: %1").arg(error));
    closeFileSearchDBQuery();
    if (!_isRunning)
        return;
    if (mDelegateObj)
        mDelegateObj->setMIsDBConnectionFailed(true);
    fail(error);
}

void SearchController::closeFileSearchDBQuery()
{
    waitForQuery();
    if (mFileSearchDbQuery)
        mFileSearchDbQuery->closeDatabase();
    mFileSearchDbQuery.reset();
}
