#include "engine/foundation/ThumbnailBackupManager.h"

#include "engine/foundation/Backup.h"
#include "engine/foundation/UserDS.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace {
void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(text, false);
}
} // namespace

ThumbnailBackupManager::ThumbnailBackupManager(const ThumbnailUserDetails &details) : mDetails(details) {}

void ThumbnailBackupManager::backupFolder(const QString &folder, const QString &destination)
{
    if (folder.isEmpty() || destination.isEmpty())
        return;
    QStringList lines;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    const QString base = QDir(folder).absolutePath() + QLatin1Char('/');
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(base.size());
        if (relative.contains(QLatin1String("vorn_temp")))
            continue;
        const QString listed = QLatin1Char('/') + relative;
        if (listed.size() <= mDetails.syncFolderPath.size() || listed.endsWith(QLatin1String("chk")) ||
            listed.endsWith(QLatin1String(".rtf")) || relative == QLatin1String("thumbnail_progress"))
            continue;
        lines.append(listed);
        QFile file(path);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    }
    if (lines.isEmpty()) {
        ZPUtility::removeFolder(folder);
    } else {
        const QString source = folder + QStringLiteral("/source.txt");
        SafeFile::replace(source, lines.join(QLatin1Char('\n')).toUtf8());
        if (mDelegate)
            mDelegate->didThumbnailBackupStarted(this);
        backupImageList({{QStringLiteral("BACKUP_SOURCE_FILE"), source},
                         {QStringLiteral("DESTINATION_PATH"), destination},
                         {QStringLiteral("RELATIVE_PATH"), folder + mDetails.syncFolderPath}});
    }
    if (mDelegate)
        mDelegate->didThumbnailBackupFinished(this);
}

void ThumbnailBackupManager::backupImageList(const QVariantMap &list)
{
    const QString relative = list.value(QStringLiteral("RELATIVE_PATH")).toString();
    if (relative.isEmpty()) {
        mSuccess = false;
        return;
    }
    const QString destination = list.value(QStringLiteral("DESTINATION_PATH")).toString();
    const AccountType type = UserDS::userDsObject()->typeOfUser(mDetails.userName);
    const bool dedup = type == AccountType::DedupDBFetch || type == AccountType::Dedup;
    const QString nickName = dedup ? QFileInfo(destination).fileName() : QString();
    const QString serverPath = dedup ? QStringLiteral("/") : destination;
    const QString errorFile = StandardPath::standardize(relative + QStringLiteral("/error.rtf"));
    int result = -1;
    for (int attempt = 1; attempt <= 5 && result != 0; ++attempt) {
        SafeFile::replace(errorFile, QByteArray());
        Backup uploader({.executable = mDetails.executable,
                         .userName = mDetails.userName,
                         .password = mDetails.password,
                         .port = mDetails.port,
                         .serverIP = mDetails.server,
                         .errorFiles = errorFile,
                         .backupSetPath = relative + QLatin1Char('/'),
                         .serverPath = serverPath,
                         .isVornUser = mDetails.isVornUser,
                         .isDefaultKey = mDetails.isDefaultKey,
                         .privateKeyPath = mDetails.privateKey});
        uploader.setNewServerIP(mDetails.serverIP);
        uploader.setUploadLogFlag(false);
        uploader.setThumbnailUploadFlag(true);
        uploader.setNickName(nickName);
        uploader.setDeviceID(mDeviceID);
        result = uploader.BackupData(list.value(QStringLiteral("BACKUP_SOURCE_FILE")).toString(), serverPath);
        if (result != 0) {
            trace(QStringLiteral("Thumbnail upload attempt %1 of %2 failed").arg(attempt).arg(mDetails.userName));
            std::this_thread::sleep_for(std::chrono::milliseconds(sRetryWaitMs.load()));
        }
    }
    mSuccess = result == 0;
}
