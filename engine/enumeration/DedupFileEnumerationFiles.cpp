#include "engine/enumeration/DedupFileEnumeration.h"
#include "common/platform/PeerNumber.h"

#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

const QString kDateFormat = QStringLiteral("MM-dd-yyyy HH:mm:ss");

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, false);
}

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    return path;
}

// Whether the path names the folder itself or lies inside it, after "." and ".." are resolved.
bool liesInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    const QString root = QDir::cleanPath(folder);
    return clean.startsWith(withSlash(root)) && clean.size() > root.size() + 1;
}

} // namespace

// ---- Checksum folders ----

QString DedupFileEnumeration::checksumFolderPath() const
{
    // Root writes the checksum lists: into a run folder of the profile's user that no user can rename.
    const QString user = userName();
    if (user.isEmpty())
        return {};
    return QuarvelOperationFolder::runFolderForProfile(profileName(), user, QStringLiteral("CheckSum"));
}

QString DedupFileEnumeration::enumerationTempPath() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mEnumerationTempPath;
}

QString DedupFileEnumeration::checkSumVornTempPath() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mCheckSumVornTempPath;
}

void DedupFileEnumeration::createEnumerationTempFilePaths()
{
    mEnumerationFileCount = 0;
    {
        // The folder is made afresh: its input files are numbered from 0 again.
        QMutexLocker lock(&mEnumFileCountLock);
        mEnumerationCheckSumFileCount = 0;
    }
    const QString made = userName().isEmpty() ? QString() : checksumFolderPath();
    QString folder;
    {
        QMutexLocker lock(&mFieldsMutex);
        if (!made.isEmpty())
            mEnumerationTempPath = made;
        folder = mEnumerationTempPath;
    }
    if (folder.isEmpty())
        return;
    if (const Result<bool> made = QuarvelOperationFolder::recreateRunFolder(folder); !made)
        trace(QStringLiteral("Checksum folder %1 could not be made: %2").arg(folder, made.error()));
    // The checksum pass of other account types keeps a folder of its own: see checkSumVornTempPath.
}

void DedupFileEnumeration::removeEnumerationTempFilePaths()
{
    const QString folder = enumerationTempPath();
    if (!folder.isEmpty())
        (void)QuarvelOperationFolder::removeTree(folder);
}

Result<bool> DedupFileEnumeration::createCheckSumTempFilePaths()
{
    removeCheckSumTempFilePaths();
    const QString enumerationFolder = checksumFolderPath();
    if (enumerationFolder.isEmpty())
        return Result<bool>::failure(QStringLiteral("no checksum folder without a user"));
    // Beside the walk's folder, never the same one, so one flow never empties the other's files.
    QString folder = enumerationFolder;
    folder.chop(1);
    folder += QStringLiteral("Pass/");
    {
        QMutexLocker lock(&mFieldsMutex);
        mCheckSumVornTempPath = folder;
    }
    if (const Result<bool> made = QuarvelOperationFolder::recreateRunFolder(folder); !made) {
        trace(QStringLiteral("Checksum folder %1 could not be made: %2").arg(folder, made.error()));
        return Result<bool>::failure(
            QStringLiteral("the checksum folder %1 could not be made: %2").arg(folder, made.error()));
    }
    return Result<bool>::success(true);
}

void DedupFileEnumeration::removeCheckSumTempFilePaths()
{
    const QString folder = checkSumVornTempPath();
    if (!folder.isEmpty())
        (void)QuarvelOperationFolder::removeTree(folder);
}

QString DedupFileEnumeration::continuousChecksumFolderPath() const
{
    // A folder of its own: a walk or pass that empties its folder never takes a change run's files.
    const QString user = userName();
    if (user.isEmpty())
        return {};
    return QuarvelOperationFolder::runFolderForProfile(profileName(), user, QStringLiteral("CheckSumCDP"));
}

Result<bool> DedupFileEnumeration::writeFile(const QVariantMap &details)
{
    const QString file = details.value(QStringLiteral("fileName")).toString();
    const QByteArray text = details.value(QStringLiteral("bakupsetContents")).toString().toUtf8();
    // Only files of this object's own checksum folders: the name is handed in by other flows.
    if (!liesInside(file, enumerationTempPath()) && !liesInside(file, checkSumVornTempPath()) &&
        !liesInside(file, continuousChecksumFolderPath())) {
        trace(QStringLiteral("Checksum input file %1 lies outside the checksum folders; not written")
                  .arg(file));
        return Result<bool>::failure(QStringLiteral("%1 lies outside the checksum folders").arg(file));
    }
    // Only into the checksum folders themselves: they are root's and made with the run.
    const QString parent = QFileInfo(file).absolutePath();
    if (!FileModes::isRealFolder(parent))
        return Result<bool>::failure(QStringLiteral("the checksum folder %1 is missing").arg(parent));
    return QuarvelOperationFileAccess::writeRunFile(file, text, profileName());
}

void DedupFileEnumeration::updateServerRoot()
{
    const QString file = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
        StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("DeviceInfoPath"))), {userName()}));
    if (!QFileInfo::exists(file))
        return;
    const QVariantMap info = PropertyList::readDictionary(file);
    QMutexLocker lock(&mFieldsMutex);
    if (mServerRoot.isEmpty())
        mServerRoot = info.value(QStringLiteral("server_root")).toString();
    if (mDeviceId.isEmpty())
        mDeviceId = info.value(QStringLiteral("device_id")).toString();
}

QString DedupFileEnumeration::serverRoot() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mServerRoot;
}

QString DedupFileEnumeration::deviceId() const
{
    QMutexLocker lock(&mFieldsMutex);
    return mDeviceId;
}

quint64 DedupFileEnumeration::findChecksumFileNumer()
{
    QMutexLocker lock(&mEnumFileCountLock);
    return mEnumerationCheckSumFileCount++;
}

// ---- Dates ----

QString DedupFileEnumeration::ConvertToString(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    return date.toLocalTime().toString(kDateFormat);
}

QString DedupFileEnumeration::convertDateFormatToUnix(const QString &text)
{
    if (text.isNull())
        return {};
    const QDateTime date = QDateTime::fromString(text, kDateFormat);
    if (!date.isValid())
        return {};
    return QString::number(date.toSecsSinceEpoch());
}

QString DedupFileEnumeration::convertDateFormatToGMT(const QString &text)
{
    if (text.isNull())
        return {};
    // A time from outside may be any number ("1e300"): one out of range reads as nothing.
    const std::optional<qint64> seconds = PeerNumber::toInt64(text.toDouble());
    if (!seconds)
        return {};
    return QDateTime::fromSecsSinceEpoch(*seconds).toString(kDateFormat);
}

void DedupFileEnumeration::countInputFile()
{
    ++mEnumerationFileCount;
    const quint64 queued = ++mEnumerationCurrentFileCount;
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(
        QStringLiteral("ENUMERATION_> profile -> [%1]  Incremented enumerationCurrentFileCount->[%2]\n")
            .arg(profileName())
            .arg(queued),
        false);
}

ChecksumSubject::WalkFigures DedupFileEnumeration::walkFigures() const
{
    return {mEnumerationFileCount, mEnumerationCurrentFileCount, mFileCountUpdationForDedup,
            mChecksumSkippedFileCount, mChecksumConsideredFileCount};
}
