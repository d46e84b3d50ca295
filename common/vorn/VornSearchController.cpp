#include "vorn/VornSearchController.h"

#include "account/QVSupportFileManager.h"
#include "account/User.h"
#include "platform/SafeFile.h"
#include "platform/StandardPath.h"
#include "platform/ZPLocalizedString.h"
#include "utility/VornFileListHandler.h"
#include "utility/ZPUtilityBase.h"
#include "vorn/VornListFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

enum EngineType { Search = 14, FolderVersionSearch = 15, TrashSearch = 16, SearchPage = 17, TrashSearchPage = 18 };

QString pageFolderPath()
{
    return QVSupportFileManager::idFileManager()->pathForApplicationFile(57) + QStringLiteral("/Operation/Search");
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
    removeCommandFile();
}

QString VornSearchController::outputFolder()
{
    return StandardPath::standardize(ZPLocalizedString(QStringLiteral("SearchRefFilePath")));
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
    VornListFiles::privateFolder(outputFolder(), &error);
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
    VornListFiles::privateFolder(outputFolder(), &error);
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
    QDir folder(outputFolder());
    if (!folder.exists())
        return;
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
        if (mSearchWasCancelled)
            break;
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        file.remove();
        parseBatch(lines(text), false);
    }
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
    QString error;
    mPageFolder = VornListFiles::privateFolder(pageFolderPath(), &error);
    if (mPageFolder.isEmpty())
        trace(error);
}

void VornSearchController::deleteTempSearchFolder()
{
    QDir folder(pageFolderPath());
    if (folder.exists())
        folder.removeRecursively();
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
