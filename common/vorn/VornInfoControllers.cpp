#include "common/vorn/VornInfoControllers.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/PropertiesDataHandler.h"
#include "common/utility/VersionData.h"
#include "common/utility/ZPSYNCParserDictionaryData.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/LocalListingSource.h"
#include "common/vorn/VornListFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

namespace {

enum EngineType {
    FolderSize = 19,
    SnapshotFolderSize = 20,
    DedupVersions = 24,
    DedupTrashVersions = 25,
    Versions = 26,
    TrashVersions = 27,
    DeviceVersions = 28
};

QString lowerUserAtServer(const QString &path)
{
    const User *user = User::sharedUser();
    return QStringLiteral("%1@%2::home%3").arg(user->UserName().toLower(), user->VornServerIP(), path);
}

QString withPrefix(const QStringList &list, const QString &prefix)
{
    for (const QString &argument : list)
        if (argument.startsWith(prefix))
            return argument;
    return QString();
}

// Asks the installed listing-database reader on a thread of its own; the answer comes back on the
// operation's thread, unless the operation is gone by then.
template <typename Op, typename Done>
void askDeviceProperties(Op *op, std::thread &thread, const QVariantMap &request, Done done)
{
    if (thread.joinable())
        thread.join();
    QPointer<Op> self(op);
    thread = std::thread([op, self, request, done] {
        const QVariantMap answer = LocalListingSource::make()->getProperties(request);
        QMetaObject::invokeMethod(
            op,
            [self, answer, done] {
                if (self)
                    done(*self, answer);
            },
            Qt::QueuedConnection);
    });
}

// The question to a device's listing database: its folder (catalogue 74 on the backup destination,
// 75 on the restore source; a dedup device's own folder inside it) and the account's database.
QVariantMap devicePropertiesRequest(int catalogue, const QString &deviceId, const QString &path, bool isFolder)
{
    QString folder = QVSupportFileManager::idFileManager()->pathForApplicationFile(catalogue);
    if (ZPUtilityBase::isDedupServer())
        folder += QLatin1Char('/') + deviceId + QLatin1Char('/');
    QString userName = User::sharedUser()->UserName();
    if (userName.isEmpty())
        userName = QVSupportFileManager::idFileManager()->quarvelUserName();
    return {{QStringLiteral("pathForInfo"), path},
            {QStringLiteral("isFolder"), isFolder},
            {QStringLiteral("LDBFolderPath"), folder},
            {QStringLiteral("UserName"), userName}};
}

void answerDeviceProperties(QObject &op, VornFolderSizeDelegate *delegate, const QVariantMap &answer)
{
    if (!delegate)
        return;
    const QString status = answer.value(QStringLiteral("Status")).toString();
    if (status == QLatin1String("Success"))
        delegate->FolderSizeCalculationDidFinishSuccessfully(op, answer);
    else if (status == QLatin1String("Failure"))
        delegate->FolderSizeCalculationDidFailWithError(answer.value(QStringLiteral("ErrorMssg")).toString(), op);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Properties

VornGetInfoController::VornGetInfoController(QObject *parent) : VornOperation(parent) {}

VornGetInfoController::~VornGetInfoController()
{
    if (mQueryThread.joinable())
        mQueryThread.join();
}

void VornGetInfoController::getInfoForPath(const QString &path)
{
    setRunningState(true);
    mPath = path;
    // The builder's common head carries the secrets as files; this list orders them its own way.
    const QStringList head = buildEngineArguments(-1, {});
    const QString password = withPrefix(head, QStringLiteral("--password-file="));
    const QString key = withPrefix(head, QStringLiteral("--pvt-key="));
    const QString proxy = withPrefix(head, QStringLiteral("--proxy"));
    const QString port = User::sharedUser()->Port();
    QStringList list{QStringLiteral("--timeout=900"), QStringLiteral("--xml-output"), QStringLiteral("--encode"),
                     QStringLiteral("--properties")};
    if (!proxy.isEmpty())
        list.append(proxy);
    if (ZPUtilityBase::isDedupServer())
        list += {password, key, port, QStringLiteral("--device-id=") + mDeviceId};
    else
        list += {port, password, key};
    list.append(lowerUserAtServer(path));
    QString error;
    if (!runEngineArguments(list, 6, QString(), false, &error))
        engineRunFinished(QString(), QStringLiteral("qvorn error: ") + error);
}

QVariantMap VornGetInfoController::propertiesFromLines(const QStringList &lines)
{
    QVariantMap properties;
    PropertiesDataHandler record;
    for (const QString &line : lines) {
        if (!parseRecord(line, record, 10))
            continue;
        const std::pair<const char *, QString> fields[] = {{"CreationTime", record.createTime()},
                                                           {"ModificationTime", record.modificationTime()},
                                                           {"AccessTime", record.accessTime()},
                                                           {"FileSize", record.fileSize()},
                                                           {"FileCount", record.filesCount()}};
        for (const auto &[key, value] : fields) {
            if (!value.isNull()) {
                properties.insert(QLatin1String(key), value);
                break;
            }
        }
    }
    return properties;
}

void VornGetInfoController::engineRunFinished(const QString &outText, const QString &errorText)
{
    setRunningState(false);
    if (errorText.contains(QLatin1String("qvorn error:")) || outText.contains(QLatin1String("qvorn error:"))) {
        if (mDelegateObj)
            mDelegateObj->unableToFetchPropertiesforFile(mPath, errorText);
        return;
    }
    const QVariantMap properties = propertiesFromLines(lines(outText + QLatin1Char('\n') + errorText));
    if (mDelegateObj)
        mDelegateObj->didFetchProperties(properties, mPath);
}

void VornGetInfoController::getLocalInfoForPath(const QString &path, bool isFolder)
{
    mPath = path;
    const QStringList elements = path.split(QLatin1Char('/'));
    if (elements.size() == 2 && ZPUtilityBase::isDedupServer())
        mPath = mLocalNickName;
    askDeviceProperties(this, mQueryThread, devicePropertiesRequest(74, mDeviceId, path, isFolder),
                        [](VornGetInfoController &op, const QVariantMap &answer) {
                            answerDeviceProperties(op, op.mDelegateObj, answer);
                        });
}

// ---------------------------------------------------------------------------------------------
// Folder size

VornFolderSizeController::VornFolderSizeController(QObject *parent) : VornOperation(parent) {}

VornFolderSizeController::~VornFolderSizeController()
{
    if (mQueryThread.joinable())
        mQueryThread.join();
    if (!mArgumentFile.isEmpty())
        QFile::remove(mArgumentFile);
}

QString VornFolderSizeController::getNickName()
{
    const QString info =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::DeviceInfoPath);
    const QVariant value = PropertyList::readDictionary(info).value(QStringLiteral("server_root"));
    return value.isValid() ? value.toString() : QString();
}

QString VornFolderSizeController::argumentFilePath() const
{
    QString folder = StandardPath::standardize(ZPLocalizedString(QStringLiteral("FolderSizeCalculationArgPath")));
    folder.replace(QLatin1String("%@"), User::sharedUser()->UserName());
    return folder + QStringLiteral("/Args_%1.txt").arg(mFolderSizeArgumentIndex);
}

void VornFolderSizeController::startFolderSizeCalculation()
{
    const bool dedup = ZPUtilityBase::isDedupServer();
    QVariantMap details{{QStringLiteral("filepath"), mFilePath}};
    int type = FolderSize;
    if (dedup) {
        details.insert(QStringLiteral("deviceid"), mDelegateObj ? mDelegateObj->restoreDeviceId() : QString());
        if (mIsSnapShot) {
            type = SnapshotFolderSize;
            details.insert(QStringLiteral("enddate"), mEndDateForSnapShot);
        }
    }
    QStringList list = buildEngineArguments(type, details, !User::sharedUser()->isDefaultKey());
    mIsSnapShot = false;
    setRunningState(true);
    QString error;
    mArgumentFile = argumentFilePath();
    const bool folderReady = !VornListFiles::privateFolder(QFileInfo(mArgumentFile).absolutePath(), &error).isEmpty();
    if (!folderReady ||
        !SafeFile::replace(mArgumentFile, list.join(QLatin1Char('\n')).toUtf8(), 0600, &error)) {
        trace(QStringLiteral("Folder size argument file not written: %1").arg(error));
        engineRunFinished(QString(), QStringLiteral("qvorn error: ") + error);
        return;
    }
    list.append(mArgumentFile);
    if (!runEngineArguments(list, 0, QString(), true, &error))
        engineRunFinished(QString(), QStringLiteral("qvorn error: ") + error);
}

QString VornFolderSizeController::sizeCode(const QString &errorText, const QString &outText)
{
    if (errorText.contains(QLatin1String("account is under maintenance")))
        return QStringLiteral("-2");
    if (errorText.contains(QLatin1String("account has been cancelled")))
        return QStringLiteral("-3");
    if (errorText.contains(QLatin1String("failed to get the device information")) ||
        errorText.contains(QLatin1String("Invalid device id")) ||
        errorText.contains(QLatin1String("device is deleted/removed.")))
        return QStringLiteral("-4");
    if (outText.contains(QLatin1String("encryption verification failed")))
        return QStringLiteral("-5");
    return QStringLiteral("-1");
}

QVariantMap VornFolderSizeController::answerFor(const QString &outText, const QString &errorText)
{
    QString size;
    QString count;
    if (!errorText.isEmpty())
        size = sizeCode(errorText, outText);
    ZPSYNCParserDictionaryData record;
    for (const QString &line : lines(outText)) {
        if (!parseRecord(line, record, 6))
            continue;
        const QVariantMap fields = record.dataDictionary();
        if (fields.contains(QStringLiteral("folder_size")))
            size = fields.value(QStringLiteral("folder_size")).toString();
        if (fields.contains(QStringLiteral("files_count")))
            count = fields.value(QStringLiteral("files_count")).toString();
    }
    QVariantMap answer;
    if (size.isNull())
        return answer;
    answer.insert(QStringLiteral("fileSize"), size);
    if (!count.isNull())
        answer.insert(QStringLiteral("FileCount"), count);
    return answer;
}

void VornFolderSizeController::engineRunFinished(const QString &outText, const QString &errorText)
{
    if (!mArgumentFile.isEmpty()) {
        QFile::remove(mArgumentFile);
        mArgumentFile.clear();
    }
    setRunningState(false);
    if (mDelegateObj)
        mDelegateObj->FolderSizeCalculationDidFinishSuccessfully(*this, answerFor(outText, errorText));
}

void VornFolderSizeController::startLocalFolderSizeCalculation()
{
    QString path = mFilePath;
    if (ZPUtilityBase::isDedupServer()) {
        if (!mFromRestoreView)
            mDeviceId = getNickName();
        if (mDeviceId.isEmpty()) {
            trace(QStringLiteral("no device id"));
            // The view still hears of the end: a request that never answers would wait forever.
            QPointer<VornFolderSizeController> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self && self->mDelegateObj)
                        self->mDelegateObj->FolderSizeCalculationDidFailWithError(QStringLiteral("no device id"),
                                                                                  *self);
                },
                Qt::QueuedConnection);
            return;
        }
        path = mFilePath.isEmpty() ? QStringLiteral("/") + mDeviceId
                                   : QStringLiteral("/") + mDeviceId + QLatin1Char('/') +
                                         (mFilePath.startsWith(QLatin1Char('/')) ? mFilePath.mid(1) : mFilePath);
    }
    const int catalogue = mFromRestoreView ? 75 : 74;
    mFromRestoreView = false;
    askDeviceProperties(this, mQueryThread, devicePropertiesRequest(catalogue, mDeviceId, path, false),
                        [](VornFolderSizeController &op, const QVariantMap &answer) {
                            answerDeviceProperties(op, op.mDelegateObj, answer);
                        });
}

// ---------------------------------------------------------------------------------------------
// Versions

VornVersionHistoryController::VornVersionHistoryController(QObject *parent) : VornOperation(parent) {}

void VornVersionHistoryController::StartVersionHistory()
{
    const User *user = User::sharedUser();
    QVariantMap details{{QStringLiteral("filepath"), mFilePath}};
    int type;
    bool withKey = !user->isDefaultKey();
    if (mIsLocalDiskOperation) {
        ZPUtilityBase::createTempCheckSums(user->UserName());
        type = DeviceVersions;
        details.insert(QStringLiteral("poratbleDest"), mDestinationFolder);
        withKey = true;
    } else if (ZPUtilityBase::isDedupServer()) {
        type = mIsDedupTrash ? DedupTrashVersions : DedupVersions;
        details.insert(QStringLiteral("deviceid"), mDeviceId);
    } else {
        type = mIsVornTrash ? TrashVersions : Versions;
    }
    QString error;
    if (!runEngineArguments(buildEngineArguments(type, details, withKey), 0, QString(), false, &error))
        engineRunFinished(QString(), error);
}

QVariantList VornVersionHistoryController::versionsFromLines(const QStringList &lines, const QString &filePath,
                                                             const QString &mpcName, bool local)
{
    QVariantList versions;
    VersionData record;
    for (const QString &line : lines) {
        if (line.isEmpty() || !parseRecord(line, record, 3))
            continue;
        const quint64 bytes = quint64(record.SizeinBytes());
        const QDateTime date = ZPUtilityBase::dateFromString(record.LMD());
        QVariantMap node{{QStringLiteral("FilePath"), filePath},
                         {QStringLiteral("FileSize"), ZPUtilityBase::formatedFileSizeAsString(bytes)},
                         {QStringLiteral("SizeInBytes"), bytes},
                         {QStringLiteral("ModificationDate"), date.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"))},
                         {QStringLiteral("FileType"), true},
                         {QStringLiteral("Version"), record.version()}};
        if (local)
            node.insert(QStringLiteral("MpcName"), mpcName);
        versions.append(node);
    }
    return versions;
}

void VornVersionHistoryController::engineRunFinished(const QString &outText, const QString &errorText)
{
    if (!mDelegateObj)
        return;
    if (!outText.isEmpty()) {
        mDelegateObj->VornVersionHistoryDidFinishSuccessfully(
            *this, versionsFromLines(lines(outText), mFilePath, mMpcName, mIsLocalDiskOperation));
        return;
    }
    // A run that said nothing at all listed nothing: a stored file has at least one version, so
    // this is no empty history. The panel still hears of the end, so it does not wait on.
    if (errorText.isEmpty())
        trace(QStringLiteral("Version history ended without output or error"));
    mDelegateObj->VornVersionHistoryDidFailWithError(
        errorText.isEmpty() ? QStringLiteral("The server gave no answer.") : errorText, *this);
}
