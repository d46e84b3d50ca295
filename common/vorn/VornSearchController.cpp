#include "common/vorn/VornSearchController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/runner/RunOutputFiles.h"
#include "common/utility/VornFileListHandler.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/LocalListingSource.h"
#include "common/vorn/SearchDeviceWalk.h"
#include "common/vorn/VornListFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>

#include <tuple>

namespace {

enum EngineType { Search = 14, FolderVersionSearch = 15, TrashSearch = 16, SearchPage = 17, TrashSearchPage = 18 };

QString pageFolderPath()
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::UserFolder) +
           QStringLiteral("/Operation/Search");
}

QString commandFolder()
{
    QString folder = StandardPath::standardize(ZPLocalizedString(QStringLiteral("SearchArgumentsPath")));
    return folder.replace(QLatin1String("%@"), User::sharedUser()->UserName());
}

} // namespace

VornSearchController::VornSearchController(QObject *parent) : VornOperation(parent) {}

VornSearchController::~VornSearchController()
{
    mLocalWanted = false;
    joinLocalWork();
    removeCommandFile();
}

void VornSearchController::joinLocalWork()
{
    if (mLocalThread.joinable())
        mLocalThread.join();
}

void VornSearchController::startLocalSearch()
{
    const QString drive = QVSupportFileManager::idFileManager()->restoreDestinationDrive();
    if (drive.isEmpty() || !QFileInfo::exists(drive))
        return;
    mSearchWasCancelled = false;
    QVariantMap request{{QStringLiteral("opType"), mOpType}};
    if (mOpType == 1 || mOpType == 2) {
        request.insert(QStringLiteral("RootPath"), mRootPath);
    } else {
        request.insert(QStringLiteral("opType"), 0);
        request.insert(QStringLiteral("SearchKey"), mSearchkey);
        request.insert(QStringLiteral("PathRootForSearch"), mRootPath);
        if (mContextualMenuSearch)
            request.insert(QStringLiteral("isContextualMenuSearch"), QStringLiteral("YES"));
    }
    runLocalQuery(request);
}

void VornSearchController::startLocalSearchForFiles(const QStringList &paths)
{
    runLocalQuery({{QStringLiteral("opType"), 3}, {QStringLiteral("Paths"), paths}});
}

void VornSearchController::startSearchForLocalRestore()
{
    mSearchWasCancelled = false;
    QVariantMap request{{QStringLiteral("opType"), mOpType}};
    if (mOpType == 1 && mIsFolderVersionRestore) {
        request.insert(QStringLiteral("RootPath"), mRootPath);
        request.insert(QStringLiteral("folderVersionInfo"), QString::number(mFolderVersion));
    } else if (mOpType == 1 || mOpType == 2) {
        request.insert(QStringLiteral("RootPath"), mRootPath);
    } else {
        request.insert(QStringLiteral("opType"), 0);
        request.insert(QStringLiteral("SearchKey"), mSearchkey);
        request.insert(QStringLiteral("PathRootForSearch"), mRootPath);
        if (mContextualMenuSearch)
            request.insert(QStringLiteral("isContextualMenuSearch"), QStringLiteral("YES"));
    }
    runLocalQuery(request, LocalDatabase::BackupDestinationShared);
}

void VornSearchController::startSearchForFiles(const QStringList &paths)
{
    runLocalQuery({{QStringLiteral("opType"), 3}, {QStringLiteral("Paths"), paths}}, LocalDatabase::BackupDestination);
}

void VornSearchController::startSearchForFolders(const QStringList &folders)
{
    runLocalQuery({{QStringLiteral("opType"), 4}, {QStringLiteral("Paths"), folders}},
                  LocalDatabase::BackupDestinationShared);
}

void VornSearchController::runLocalQuery(QVariantMap request, LocalDatabase database)
{
    mLocalWanted = false;
    joinLocalWork();
    QString folder = QVSupportFileManager::idFileManager()->pathForApplicationFile(
        database == LocalDatabase::RestoreSource ? ApplicationFile::LDBLocalFolderForRestore
                                                 : ApplicationFile::LDBLocalFolder);
    if (database != LocalDatabase::BackupDestinationShared && ZPUtilityBase::isDedupServer())
        folder += (mDelegateObj ? mDelegateObj->restoreDeviceId() : QString()) + QLatin1Char('/');
    QString userName = User::sharedUser()->UserName();
    if (userName.isEmpty())
        userName = QVSupportFileManager::idFileManager()->quarvelUserName();
    request.insert(QStringLiteral("LDBFolderPath"), folder);
    request.insert(QStringLiteral("UserName"), userName);
    setRunningState(true);
    mLocalWanted = true;
    QPointer<VornSearchController> self(this);
    mLocalThread = std::thread([this, self, request] {
        const LocalListingSource::Answer answer = LocalListingSource::make()->searchListing(request);
        // Handed to the object's thread; the view may have dropped it meanwhile.
        QMetaObject::invokeMethod(
            this,
            [self, answer] {
                if (!self)
                    return;
                if (answer.kind == LocalListingSource::Answer::Kind::Finished)
                    self->localQueryFinished(answer.items);
                else
                    self->localQueryFailed(answer.error.isEmpty() ? QStringLiteral("LDB cannot be accessed")
                                                                  : answer.error);
            },
            Qt::QueuedConnection);
    });
    if (mDelegateObj)
        mDelegateObj->searchDidStart(*this);
}

void VornSearchController::localQueryFinished(const QVariantList &records)
{
    joinLocalWork();
    if (mDelegateObj && mDelegateObj->answersDBConnectionFailed())
        mDelegateObj->setMIsDBConnectionFailed(false);
    if (!isRunning() || mSearchWasCancelled) {
        if (mDelegateObj)
            mDelegateObj->searchDidCancel(*this);
        return;
    }
    setRunningState(false);
    mLocalWanted = false;
    mFileList += records;
    if (mDelegateObj) {
        mDelegateObj->searchDidReceiveData(records, *this);
        mDelegateObj->searchDidFinishSuccessfully(*this);
    }
}

void VornSearchController::localQueryFailed(const QString &error)
{
    joinLocalWork();
    trace(QStringLiteral("queryFailedWithError %1").arg(error));
    if (!isRunning() || mSearchWasCancelled)
        return;
    if (mDelegateObj && mDelegateObj->answersDBConnectionFailed()) {
        mDelegateObj->setMIsDBConnectionFailed(true);
        startDeviceWalk();
        return;
    }
    // A view without a walk would otherwise wait for ever.
    setRunningState(false);
    mLocalWanted = false;
    if (mDelegateObj)
        mDelegateObj->searchDidFailWithError(error, *this);
}

std::pair<QString, QString> VornSearchController::deviceWalkFolders(const QString &drive, const QString &userName,
                                                                   const QString &key)
{
    const QStringList parts = key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    const QString format = ZPLocalizedString(QStringLiteral("TempStructureFolder"));
    // The names start at the device's own folder: the part of the format before its last place.
    const qsizetype last = format.lastIndexOf(QLatin1String("%@"));
    QString below = format.left(last);
    QString folder = format;
    for (const QString &value : {drive, userName, parts.first()}) {
        const qsizetype place = folder.indexOf(QLatin1String("%@"));
        if (place < 0)
            break;
        folder.replace(place, 2, value);
        if (below.contains(QLatin1String("%@")))
            below.replace(below.indexOf(QLatin1String("%@")), 2, value);
    }
    if (parts.size() > 1)
        folder += QLatin1Char('/') + parts.mid(1).join(QLatin1Char('/'));
    return {QDir::cleanPath(folder), QDir::cleanPath(below)};
}

void VornSearchController::startDeviceWalk()
{
    QString folder = mDeviceWalkFolder;
    QString namesBelow;
    if (folder.isEmpty()) {
        QString userName = User::sharedUser()->UserName();
        if (userName.isEmpty())
            userName = QVSupportFileManager::idFileManager()->quarvelUserName();
        std::tie(folder, namesBelow) = deviceWalkFolders(
            QVSupportFileManager::idFileManager()->restoreDestinationDrive(), userName, mSearchkey);
    }
    QPointer<VornSearchController> self(this);
    const auto toOwner = [this, self](std::function<void(VornSearchController &)> step) {
        QMetaObject::invokeMethod(
            this,
            [self, step] {
                if (self)
                    step(*self);
            },
            Qt::QueuedConnection);
    };
    mLocalThread = std::thread([this, folder, namesBelow, toOwner] {
        SearchDeviceWalk::Sink sink;
        sink.deliver = [toOwner](const QVariantList &batch) {
            toOwner([batch](VornSearchController &op) {
                op.mFileList += batch;
                if (op.mDelegateObj)
                    op.mDelegateObj->searchDidReceiveData(batch, op);
            });
        };
        sink.stillWanted = [this] { return mLocalWanted.load(); };
        sink.stopped = [toOwner] {
            toOwner([](VornSearchController &op) {
                if (op.mDelegateObj)
                    op.mDelegateObj->searchDidCancel(op);
            });
        };
        QString error;
        const bool walked = !folder.isEmpty() && SearchDeviceWalk::walk(folder, sink, &error, namesBelow);
        if (folder.isEmpty())
            error = QStringLiteral("No device folder to walk");
        toOwner([walked, error](VornSearchController &op) {
            op.joinLocalWork();
            op.setRunningState(false);
            op.mLocalWanted = false;
            if (!op.mDelegateObj)
                return;
            if (walked)
                op.mDelegateObj->searchDidFinishSuccessfully(op);
            else
                op.mDelegateObj->searchDidFailWithError(error, op);
            op.mFileList.clear();
        });
    });
}

void VornSearchController::closeFileSearchDBQuery()
{
    mLocalWanted = false;
    joinLocalWork();
}

QString VornSearchController::outputFolder()
{
    if (mOutputFolder && mOutputFolder->isValid())
        return mOutputFolder->path();
    QString error;
    const QString base = VornListFiles::privateFolder(
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("SearchRefFilePath"))), &error);
    if (!base.isEmpty())
        mOutputFolder = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("search-XXXXXX")));
    if (base.isEmpty() || !mOutputFolder->isValid()) {
        // Without a folder the output stays in memory.
        trace(QStringLiteral("The search output folder could not be made: %1")
                  .arg(base.isEmpty() ? error : mOutputFolder->errorString()));
        mOutputFolder.reset();
        return QString();
    }
    return mOutputFolder->path();
}

void VornSearchController::removeCommandFile()
{
    if (!mCommandFile.isEmpty())
        QFile::remove(mCommandFile);
    mCommandFile.clear();
}

void VornSearchController::startSearch()
{
    setRunningState(true);
    mSearchWasCancelled = false;
    QVariantMap details{{QStringLiteral("root"), mRootPath}, {QStringLiteral("serachkey"), mSearchkey}};
    int type = Search;
    if (mSearchInTrash) {
        type = TrashSearch;
    } else if (mIsFolderVersionRestore) {
        type = FolderVersionSearch;
        details.insert(QStringLiteral("folderVersion"), mFolderVersion);
    }
    QString error;
    if (!startEngineRun(type, details, 2, outputFolder(), &error)) {
        engineRunFinished(QString(), QStringLiteral("qvorn error: ") + error);
        return;
    }
    if (mDelegateObj)
        mDelegateObj->searchDidStart(*this);
}

void VornSearchController::startPaginationSearch()
{
    mPageIndex = 0;
    mMaxPage = 0;
    mLastType = QStringLiteral("");
    mShouldContinue = false;
    createTempSearchFolder();
    searchRow(mPageIndex);
}

std::pair<int, int> VornSearchController::pageRowIds(int rowId, const QString &lastFileType)
{
    if (lastFileType.isEmpty() && rowId == 0)
        return {0, 0};
    if (lastFileType == QLatin1String("D"))
        return {rowId, 0};
    return {0, rowId};
}

void VornSearchController::searchRow(int rowId)
{
    setRunningState(true);
    mSearchWasCancelled = false;
    QVariantMap details{{QStringLiteral("root"), mRootPath}, {QStringLiteral("serachkey"), mSearchkey}};
    if (ZPUtilityBase::isDedupServer()) {
        const auto [folderRow, fileRow] = pageRowIds(rowId, mLastType);
        details.insert(QStringLiteral("flrowid"), folderRow);
        details.insert(QStringLiteral("rowid"), fileRow);
        details.insert(QStringLiteral("deviceid"), mDelegateObj ? mDelegateObj->restoreDeviceId() : QString());
    } else {
        details.insert(QStringLiteral("rowid"), rowId);
    }
    QStringList arguments = buildEngineArguments(mSearchInTrash ? TrashSearchPage : SearchPage, details);
    QString error;
    removeCommandFile();
    // The list goes to the engine in a command file of our own, removed after the run.
    mCommandFile = VornListFiles::writeUnique(commandFolder(), QStringLiteral("SearchArguments"), arguments, &error);
    if (mCommandFile.isEmpty()) {
        engineRunFinished(QString(), QStringLiteral("qvorn error: ") + error);
        return;
    }
    arguments.append(mCommandFile);
    if (!runEngineArguments(arguments, 2, outputFolder(), true, &error)) {
        engineRunFinished(QString(), QStringLiteral("qvorn error: ") + error);
        return;
    }
    if (mDelegateObj)
        mDelegateObj->searchDidStart(*this);
}

void VornSearchController::cancelSearch()
{
    mSearchWasCancelled = true;
    setRunningState(false);
    mLocalWanted = false;
    if (!mIsLocalSearch && commandExe().isRunning()) {
        stopEngineRun();
        removeCommandFile();
        // The stopped run reports nothing; the view still hears of the end.
        if (mDelegateObj)
            mDelegateObj->searchDidCancel(*this);
    }
}

QVariantMap VornSearchController::recordForLine(const QString &line)
{
    VornFileListHandler record;
    if (!parseRecord(line, record, 1) || record.fname().isNull())
        return {};
    const QString type = record.restype();
    const bool folder = type == QLatin1String("D");
    if (!folder && type != QLatin1String("F") && record.fname().endsWith(QLatin1Char('/')))
        return {};
    const auto orDefault = [folder](const QString &value, const char *fallback) {
        return folder && value.isNull() ? QString::fromLatin1(fallback) : value;
    };
    const std::pair<const char *, QString> fields[] = {
        {"FileName", record.fname()},
        {"VersionInfo", orDefault(record.file_ver(), "-")},
        {"FileSize", orDefault(record.size(), "-")},
        {"FileModificationDate", record.mod_time()},
        {"ThumbnailStatus", orDefault(record.thumb(), "0")},
        {"InTrash", record.in_trash()},
        {"RefId", record.ref_id()},
        {"FileType", folder || type == QLatin1String("F") ? type : QString()}};
    QVariantMap result;
    for (const auto &[key, value] : fields) {
        if (value.isNull())
            break;
        result.insert(QLatin1String(key), value);
    }
    return result;
}

void VornSearchController::parseBatch(const QStringList &batch, bool reportEmpty)
{
    if (batch.isEmpty() && !reportEmpty)
        return;
    QVariantList kept;
    for (const QString &line : batch) {
        const QVariantMap record = recordForLine(line);
        if (!record.isEmpty())
            kept.append(record);
    }
    mFileList += kept;
    if (mDelegateObj)
        mDelegateObj->searchDidReceiveData(kept, *this);
}

void VornSearchController::readOutPut(QVCommandExcecuter &)
{
    RunOutputFiles::take(
        outputFolder(), [this] { return mSearchWasCancelled; },
        [this](const QString &text) { parseBatch(lines(text), false); });
}

void VornSearchController::engineRunFinished(const QString &outText, const QString &errorText)
{
    removeCommandFile();
    readOutPut(commandExe());
    parseBatch(lines(outText + QLatin1Char('\n') + errorText), true);
    setRunningState(false);
    if (errorText.contains(QLatin1String("qvorn error:")) || outText.contains(QLatin1String("qvorn error:"))) {
        if (mDelegateObj)
            mDelegateObj->searchDidFailWithError(errorText, *this);
        return;
    }
    if (mDelegateObj)
        mDelegateObj->searchDidFinishSuccessfully(*this);
    mFileList.clear();
}

// ---------------------------------------------------------------------------------------------
// Page files

void VornSearchController::createTempSearchFolder()
{
    if (mPageDir && mPageDir->isValid()) {
        mPageFolder = mPageDir->path();
        return;
    }
    QString error;
    const QString base = VornListFiles::privateFolder(pageFolderPath(), &error);
    mPageFolder.clear();
    if (base.isEmpty()) {
        trace(error);
        return;
    }
    mPageDir = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("pages-XXXXXX")));
    if (!mPageDir->isValid()) {
        trace(QStringLiteral("The search page folder could not be made: %1").arg(mPageDir->errorString()));
        mPageDir.reset();
        return;
    }
    mPageFolder = mPageDir->path();
}

void VornSearchController::deleteTempSearchFolder()
{
    // Only this controller's pages: the other page's search keeps its own.
    mPageDir.reset();
    mPageFolder.clear();
}

QString VornSearchController::getFileNameFromIndex(int index)
{
    return QStringLiteral("search_%1").arg(index);
}

QString VornSearchController::getAbsFileNameFromIndex(int index) const
{
    return mPageFolder + QLatin1Char('/') + getFileNameFromIndex(index);
}

int VornSearchController::getIndexFromFilename(const QString &name)
{
    if (name.isNull())
        return -1;
    return name.section(QLatin1Char('_'), 1).toInt();
}

bool VornSearchController::dumpSearchInfoFile(const QVariantList &records, int refId)
{
    if (mPageFolder.isEmpty())
        return false;
    // JSON of plain texts: reading a page back can only ever give records.
    const QJsonObject page{{QStringLiteral("search"),
                            QJsonObject{{QString::number(refId), QJsonArray::fromVariantList(records)}}}};
    return SafeFile::replace(getAbsFileNameFromIndex(mPageIndex), QJsonDocument(page).toJson(QJsonDocument::Compact),
                             0600);
}

QVariantMap VornSearchController::loadArchivedFile(int index) const
{
    QFile file(getAbsFileNameFromIndex(index));
    if (mPageFolder.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject page = QJsonDocument::fromJson(file.readAll()).object();
    QVariantMap result;
    const QJsonObject search = page.value(QStringLiteral("search")).toObject();
    for (auto it = search.begin(); it != search.end(); ++it) {
        QVariantList records;
        for (const QJsonValue &value : it.value().toArray()) {
            QVariantMap record;
            const QJsonObject object = value.toObject();
            for (auto field = object.begin(); field != object.end(); ++field)
                if (field.value().isString())
                    record.insert(field.key(), field.value().toString());
            records.append(record);
        }
        result.insert(it.key(), records);
    }
    return result;
}

void VornSearchController::deletePageFromIndex(int index)
{
    for (int n = index; n <= mMaxPage; ++n)
        QFile::remove(getAbsFileNameFromIndex(n));
}
