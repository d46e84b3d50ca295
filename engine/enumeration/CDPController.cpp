#include "engine/enumeration/CDPController.h"
#include "common/platform/UserFileIdentity.h"

#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "engine/operations/ProfileEnumeration.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/SystemLocations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral("CDP_> ") + text, true);
}

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool exists(const QString &path)
{
    struct stat st{};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isFolder(const QString &path)
{
    return !path.isEmpty() && FSWatcher::isDirectory(path);
}

QString dateText(const QDateTime &date)
{
    return date.toLocalTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

QVariantMap moveData(const QString &from, const QString &to)
{
    const QVariantMap details = CDPController::getFileDetails(to);
    return {{QStringLiteral("LMD"), details.value(QStringLiteral("LMD"))},
            {QStringLiteral("filePath"), from},
            {QStringLiteral("newPath"), to},
            {QStringLiteral("fileSize"), details.value(QStringLiteral("fileSize"))}};
}

QVariantMap record(const QString &type, const QVariantMap &data)
{
    return {{QStringLiteral("Type"), type}, {QStringLiteral("data"), data}};
}

} // namespace

CDPController::CDPController(QString userName, QString profileName, QString backupType, bool fromVorn)
    : mProfileName(std::move(profileName)), mUserName(std::move(userName)), mBckUpType(std::move(backupType)),
      mIsCDPFromVornAccount(fromVorn)
{
    trace(QStringLiteral("CDP controller initializing %1").arg(mProfileName));
}

CDPController::~CDPController()
{
    stopCDP();
    trace(QStringLiteral("CDP controller releasing %1").arg(mProfileName));
}

QStringList CDPController::backupSet() const
{
    if (mBackupSetReader)
        return mBackupSetReader();
    engine::EngineSupportFileManager files;
    files.setQuarvelUserName(mUserName);
    files.setUserName(mUserName);
    files.setProfileName(mProfileName);
    const QString path = files.pathForApplicationFile(mBckUpType == QLatin1String("Online")
                                                          ? EngineCatalogueFile::BackupsetPath
                                                          : EngineCatalogueFile::LocalBackupsetPath);
    return ProfileFiles::readPropertyList(path, mProfileName).toStringList();
}

QStringList CDPController::folderWatchList() const
{
    std::lock_guard lock(mLock);
    return mFolderWatchList;
}

void CDPController::startCDP()
{
    if (mUserName.isEmpty() || mWatchThread.joinable())
        return;
    mIsCDPStopped = false;
    mWatcher = std::make_unique<FSWatcher>();
    QStringList set = backupSet();
    createFileAndFolderlist(set);
    QStringList watchList;
    for (QString path : std::as_const(set)) {
        // The filter wants folders without a closing "/".
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.isEmpty())
            watchList << path;
    }
    if (watchList.isEmpty()) {
        trace(QStringLiteral("No backup set to watch for %1").arg(mProfileName));
        return;
    }
    {
        std::lock_guard lock(mLock);
        mFolderWatchList = watchList;
    }
    mFilesystemEventQueue = std::make_unique<SerialQueue>(QStringLiteral("eventQueue"));
    mWatcher->addPaths(watchList);
    mWatcher->SetExcludeFiles({QStringLiteral(".DS_Store")});
    mWatcher->setViewer(UserFileIdentity::userOfProfile(mProfileName));
    mWatcher->setDelegate(this);
    FSWatcher *watcher = mWatcher.get();
    mWatchThread = std::thread([watcher] { watcher->startMonitoring(); });
}

void CDPController::stopCDP()
{
    if (!mIsCDPStopped.exchange(true) || mWatchThread.joinable())
        trace(QStringLiteral("Stop CDP controller"));
    if (mWatcher) {
        mWatcher->addPaths({});
        mWatcher->stopMonitoring();
    }
    if (mWatchThread.joinable())
        mWatchThread.join();
    mFilesystemEventQueue.reset(); // runs what is queued; the stopped flag makes it a no-op
}

bool CDPController::waitUntilWatching(int timeoutMs) const
{
    return mWatcher && mWatcher->waitUntilWatching(timeoutMs);
}

void CDPController::eventOccured(const FSData &data)
{
    if (mIsCDPStopped || !mFilesystemEventQueue)
        return;
    mFilesystemEventQueue->async([this, data] { filterEvents(data); });
}

void CDPController::eventsMissed()
{
    if (mIsCDPStopped || !mFilesystemEventQueue)
        return;
    // In order with the events around it, so that a rescan follows the changes read before the loss.
    mFilesystemEventQueue->async([this] {
        const QStringList watched = folderWatchList();
        trace(QStringLiteral("File events were lost; rescan of %1").arg(watched.join(QLatin1Char(','))));
        if (mMainController && !mIsCDPStopped)
            mMainController->changesMissed(watched);
    });
}

void CDPController::filterEvents(const FSData &data)
{
    if (mIsCDPStopped)
        return;
    std::optional<QVariantMap> made = recordForEvent(data);
    if (made && !mIsCDPStopped)
        updateCDP(*made);
}

void CDPController::updateCDP(const QVariantMap &change)
{
    if (mMainController && !mIsCDPStopped)
        mMainController->updateCDP(change);
}

std::optional<QVariantMap> CDPController::recordForEvent(const FSData &event)
{
    QString p1 = event.path1;
    QString p2 = event.path2;
    if (p1.startsWith(QLatin1String("//")))
        p1.remove(0, 1);
    if (p2.startsWith(QLatin1String("//")))
        p2.remove(0, 1);
    if (checkForVolume(p1))
        return std::nullopt;

    const int t = event.type;
    std::optional<QVariantMap> made;
    const auto details = [](const QString &path) { return getFileDetails(path); };

    if ((t == 0 || t == 7) && !p1.isEmpty()) {
        if (!shouldExcludeSymbolicLink(p1))
            made = record(QStringLiteral("Creation"), details(p1));
    } else if (t == 4 || t == 6 || t == 9) {
        if (p2.isEmpty() && !p1.isEmpty() && !shouldExcludeSymbolicLink(p1))
            made = record(QStringLiteral("Content_Modified"), details(p1));
    } else if (t == kFSMovedIn && !p2.isEmpty() && isSystemTemporaryPath(p1)) {
        if (!shouldExcludeSymbolicLink(p2)) {
            if (isFolder(p2)) {
                QVariantMap data = moveData(p1, p2);
                data.insert(QStringLiteral("isFolder"), true);
                made = record(QStringLiteral("FolderMove"), data);
            } else {
                made = record(QStringLiteral("Creation"), details(p2));
            }
        }
    } else if ((t == 3 || t == kFSMovedIn) && !p2.isEmpty()) {
        // On Linux a name exists exactly as written or not at all.
        const bool plainRename = !exists(p2) || exists(p1);
        if (plainRename) {
            if (t == 3 && !shouldExcludeSymbolicLink(p2)) {
                QVariantMap data = moveData(p1, p2);
                data.insert(QStringLiteral("isFolder"), isFolder(p2));
                made = record(QStringLiteral("Rename"), data);
            }
        } else if (!shouldExcludeSymbolicLink(p2)) {
            QVariantMap data = moveData(p1, p2);
            if (isFolder(p2)) {
                data.insert(QStringLiteral("isFolder"), true);
                QString type;
                if (shouldReenumerateForExcludedFolder(data))
                    type = QStringLiteral("FolderMove");
                else if (t == 3)
                    type = QStringLiteral("Rename");
                else
                    type = shouldExcludeFromEnumeration(p2) ? QStringLiteral("Rename") : QStringLiteral("FolderMove");
                made = record(type, data);
            } else if (t == 3) {
                data.insert(QStringLiteral("isFolder"), false);
                made = record(QStringLiteral("Rename"), data);
            } else if (!(shouldExcludeFile(p1) && shouldExcludeFile(p2))) {
                made = record(QStringLiteral("Creation"), details(p2));
            }
        }
    } else if ((t == 1 || t == kFSMovedOut) && !p1.isEmpty()) {
        QVariantMap data{{QStringLiteral("LMD"), QString()},
                         {QStringLiteral("filePath"), p1},
                         {QStringLiteral("fileSize"), QStringLiteral("0")},
                         {QStringLiteral("isFolder"), isFolder(p2)}};
        if (!p2.isEmpty())
            data.insert(QStringLiteral("newPath"), p2);
        if (t == kFSMovedOut && exists(p1)) {
            trace(QStringLiteral("Ignore rename delete case if file exist at given path: %1\n").arg(p1));
        } else if (t == kFSMovedOut && !p2.isEmpty() && lastComponent(p2) != lastComponent(p1)
                   && parentFolder(p2) == parentFolder(p1)) {
            made = record(QStringLiteral("Delete"), data);
        } else if (t == kFSMovedOut && !p2.isEmpty()) {
            trace(QStringLiteral("Parent Rename case to consider for re-enuemration: %1\n")
                      .arg(QString::fromUtf8(
                          QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Compact))));
            if (shouldReenumerateForExcludedFolder(data))
                made = record(QStringLiteral("FolderMove"), data);
            else
                made = record(QStringLiteral("Delete"), data);
        } else {
            made = record(QStringLiteral("Delete"), data);
        }
    }
    if (made)
        made->insert(QStringLiteral("backUpType"), mBckUpType);
    return made;
}

void CDPController::createFileAndFolderlist(QStringList &set)
{
    trace(QStringLiteral("In CDP controller set watch list for backup set:%1| isVorn: %2")
              .arg(set.join(QLatin1Char(',')))
              .arg(int(mIsCDPFromVornAccount)));
    std::lock_guard lock(mLock);
    if (!set.contains(QStringLiteral("/"))) {
        mRootVolIsInBackupSet = false;
        return;
    }
    mFoldersInBackupSet.clear();
    mFilesInBackupSet.clear();
    set.removeAll(QStringLiteral("/"));
    mRootVolIsInBackupSet = true;
    for (const QString &entry : std::as_const(set))
        (isFolder(entry) ? mFoldersInBackupSet : mFilesInBackupSet).insert(entry);
    set << QStringLiteral("/");
}

bool CDPController::checkForVolume(const QString &path) const
{
    std::lock_guard lock(mLock);
    const QString volumes = SystemLocations::volumesRoot();
    if (!mRootVolIsInBackupSet || !(path == volumes || path.startsWith(volumes + QLatin1Char('/'))))
        return false;
    if (mFilesInBackupSet.contains(path))
        return false;
    for (const QString &folder : mFoldersInBackupSet)
        if (!folder.isEmpty() && path.startsWith(folder))
            return false;
    return true;
}

bool CDPController::shouldExcludeFile(const QString &path) const
{
    const QString name = lastComponent(path);
    if (name.startsWith(QLatin1String(".~")) || path.endsWith(QLatin1String(".DS_Store"))
        || path.endsWith(QLatin1String("..namedfork/rsrc")))
        return true;
    // Linux has no Finder invisible flag: that test answers no.
    if (name.contains(QLatin1String(".sb-")) || path.endsWith(QLatin1String("Icon\r"))
        || path.endsWith(QLatin1String("Spotlight")))
        return true;
    std::lock_guard lock(mLock);
    const QString volumes = SystemLocations::volumesRoot();
    if (mRootVolIsInBackupSet && (path == volumes || path.startsWith(volumes + QLatin1Char('/')))) {
        if (mFilesInBackupSet.contains(path))
            return false;
        for (const QString &folder : mFoldersInBackupSet)
            if (folder.startsWith(path))
                return false;
        return true;
    }
    return false;
}

bool CDPController::shouldExcludeFromEnumeration(const QString &path) const
{
    if (mDedupAccount && !mIsCDPStopped) {
        const auto enumeration = ProfileEnumeration::find(mProfileName, mUserName, mBckUpType);
        const auto object = enumeration ? enumeration->object() : nullptr;
        return object && object->shouldExcludeFromEnumerationForFolder(path);
    }
    return shouldExcludeFile(path);
}

bool CDPController::shouldReenumerateForExcludedFolder(const QVariantMap &data) const
{
    const QString newPath = data.value(QStringLiteral("newPath")).toString();
    const QString oldPath = data.value(QStringLiteral("filePath")).toString();
    bool answer = false;
    if (!shouldExcludeFromEnumeration(newPath) && shouldExcludeFromEnumeration(oldPath)) {
        const QStringList set = backupSet();
        for (const QString &entry : set)
            if (!entry.isEmpty() && newPath.contains(entry)) {
                answer = true;
                break;
            }
    }
    trace(QStringLiteral("Start enumeration to update renamed folder %1 isRenamedFolderNotExcluded %2")
              .arg(newPath)
              .arg(int(answer)));
    return answer;
}

bool CDPController::shouldExcludeSymbolicLink(const QString &path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISLNK(st.st_mode) || S_ISSOCK(st.st_mode);
}

QVariantMap CDPController::getFileDetails(const QString &path)
{
    // The item itself: a link planted in the set must not show the engine what lies behind it.
    struct stat st{};
    const bool found = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    QString date;
    if (found)
        date = dateText(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec));
    return {{QStringLiteral("LMD"), date},
            {QStringLiteral("filePath"), path},
            {QStringLiteral("fileSize"), found ? qint64(st.st_size) : qint64(0)},
            {QStringLiteral("isFolder"), found && S_ISDIR(st.st_mode)}};
}

bool CDPController::isSystemTemporaryPath(const QString &path)
{
    for (QString folder : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        if (path.startsWith(folder))
            return true;
    }
    return false;
}
