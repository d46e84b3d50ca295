#include "engine/driver/DriverLinkResponses.h"
#include "common/platform/PeerNumber.h"

#include "common/account/ZPUtility.h"
#include "engine/driver/DriverMetadataCheck.h"
#include "engine/driver/DriverState.h"

#include <QFile>

#include <algorithm>

namespace {

const QString kSyncMode = QStringLiteral("[Sync File]");

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The database and the engine may write a field as a number or as text.
bool sameFile(const QVariantMap &a, const QVariantMap &b)
{
    for (const char *key : {"FILE_PATH", "CHECKSUM_VALUE", "CHECKSUM_FILELMD", "FILE_SIZE", "CHECKSUM_FILESEEKID",
                            "CHECKSUM_FOLDERSEEKID", "CHECKSUM_FULLPATHSEEKID"}) {
        const QString name = QString::fromLatin1(key);
        if (a.value(name).toString() != b.value(name).toString())
            return false;
    }
    return true;
}

bool takeMatching(QVariantList &list, const QVariantMap &record)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (sameFile(list.at(i).toMap(), record)) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

} // namespace

DriverLinkResponses::DriverLinkResponses(DriverState &state, Hooks hooks) : mState(state), mHooks(std::move(hooks))
{
}

std::optional<QVariantList> DriverLinkResponses::checksumResponse(const QString &outputPath)
{
    const QString text = readText(outputPath);
    if (text.isEmpty())
        return std::nullopt;
    QVariantList uploads, existing;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (mHooks.cancelled())
            break;
        const auto answer = DriverMetadataCheck::readAnswerLine(line);
        if (!answer)
            continue;
        QVariantMap record = answer->record;
        if (answer->status == QLatin1String("FAILURE")) {
            uploads << record;
        } else if (answer->status == QLatin1String("SUCCESS")) {
            {
                std::lock_guard lock(mState.lock());
                mState.listOfExistingChecksums << record.value(QStringLiteral("CHECKSUM_VALUE"));
                ++mState.totaFileCount;
                ++mState.fileInSyncCount;
                mState.mTotalSyncSize += PeerNumber::toSize(record.value(QStringLiteral("FILE_SIZE")).toDouble());
            }
            existing << QVariantMap{{QStringLiteral("CHECKSUM_VALUE"), record.value(QStringLiteral("CHECKSUM_VALUE"))},
                                    {QStringLiteral("FILE_PATH"), record.value(QStringLiteral("FILE_PATH"))},
                                    {QStringLiteral("FILE_SIZE"), record.value(QStringLiteral("FILE_SIZE"))}};
            record.insert(QStringLiteral("transferMode"), kSyncMode);
            if (mHooks.syncedProgress)
                mHooks.syncedProgress(record);
            if (mHooks.nonUploadedFile)
                mHooks.nonUploadedFile(record, false);
        }
    }
    if (mHooks.cancelled()) {
        {
            std::lock_guard lock(mState.lock());
            mState.mFilesEnumerationComplete = true;
        }
        if (mHooks.stopForCancel)
            mHooks.stopForCancel();
        return std::nullopt;
    }
    if (!existing.isEmpty()) {
        if (!uploads.isEmpty()) {
            std::lock_guard lock(mState.lock());
            mState.fileExists = false;
        }
        if (mHooks.startExistingChecksumLinks)
            mHooks.startExistingChecksumLinks(existing);
    } else if (!uploads.isEmpty()) {
        // Uploads are handed over: the engines' ends finish the run, not the flow.
        std::lock_guard lock(mState.lock());
        mState.fileExists = false;
    }
    return uploads;
}

void DriverLinkResponses::linkResponse(const QString &outputPath, const QString &userName)
{
    if (mHooks.dedupTrace)
        mHooks.dedupTrace(
            QStringLiteral("Parse Checksum output link creation file  for user: %1 : Data: %2\n").arg(userName, outputPath));
    const QString text = readText(outputPath);
    if (text.isEmpty())
        return;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (mHooks.cancelled())
            break;
        const auto answer = DriverMetadataCheck::readAnswerLine(line);
        if (!answer)
            continue;
        const bool success = answer->status == QLatin1String("SUCCESS");
        QVariantMap copy = answer->record;
        const quint64 size = PeerNumber::toSize(copy.value(QStringLiteral("FILE_SIZE")).toDouble());
        std::unique_lock lock(mState.lock());
        std::optional<bool> linked; // set: a link was made; true: to a copy uploaded in this run
        if (takeMatching(mState.listOfExistingFiles, answer->record)) {
            if (success) {
                ++mState.totaFileCount;
                ++mState.fileInSyncCount;
                mState.mTotalSyncSize += size;
                copy.insert(QStringLiteral("transferMode"), kSyncMode);
                linked = false;
            }
        } else if (takeMatching(mState.listOfNonExistingFiles, answer->record)) {
            if (success) {
                ++mState.totaFileCount;
                ++mState.mSuccessCount;
                mState.mTotalBackedupSize += size;
                mState.mTotalTransferedBytes3 += size;
                copy.insert(QStringLiteral("transferMode"), QStringLiteral("[Full Backup]"));
                linked = true;
            }
        }
        if (answer->status == QLatin1String("FAILURE"))
            mState.checksumValuesForUpload << answer->record;
        lock.unlock();
        if (linked) {
            if (mHooks.nonUploadedFile)
                mHooks.nonUploadedFile(copy, *linked);
            if (mHooks.syncedProgress)
                mHooks.syncedProgress(copy);
        }
    }
    QVariantList batch;
    {
        std::lock_guard lock(mState.lock());
        if (mState.checksumValuesForUpload.size() < kUploadBatch)
            return;
        mState.isBackupInProgress = true;
        mState.fileExists = false;
        batch = mState.checksumValuesForUpload.mid(0, kUploadBatch);
        mState.checksumValuesForUpload.remove(0, kUploadBatch);
    }
    if (mHooks.writeForUpload)
        mHooks.writeForUpload(batch);
    std::lock_guard lock(mState.lock());
    mState.isBackupInProgress = false;
}

void DriverLinkResponses::nonUploadedFile(const QVariantMap &record, bool linkCreated,
                                          const std::function<void(const QString &path)> &addBackedUpFile,
                                          const std::function<void(const QString &line)> &logLine)
{
    const QString path = record.value(QStringLiteral("FILE_PATH")).toString();
    if (addBackedUpFile)
        addBackedUpFile(path);
    if (!linkCreated || !logLine)
        return;
    const quint64 size = PeerNumber::toSize(record.value(QStringLiteral("FILE_SIZE")).toDouble());
    logLine(QStringLiteral("%1 Backed up file: %2 File Size: %3")
                .arg(record.value(QStringLiteral("transferMode")).toString(), path,
                     ZPUtility::formatedFileSizeAsString(size)));
}
