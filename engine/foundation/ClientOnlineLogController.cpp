#include "engine/foundation/ClientOnlineLogController.h"

#include "common/platform/FileModes.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

const QLatin1String kRetryStore("FailedUploads");

// Regular files below the folder, as paths relative to it; links are neither followed nor listed.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.append(QDir(folder).relativeFilePath(it.filePath()));
    }
    files.sort();
    return files;
}

} // namespace

ClientOnlineLogController::ClientOnlineLogController() = default;

ClientOnlineLogController::~ClientOnlineLogController()
{
    // The runs call back into this object's overrides: they end before it goes.
    waitForUploads();
}

void ClientOnlineLogController::setMpcName(const QString &value)
{
    std::lock_guard lock(mMutex);
    mMpcName = value;
}

QString ClientOnlineLogController::mpcName() const
{
    std::lock_guard lock(mMutex);
    return mMpcName;
}

QString ClientOnlineLogController::errorString() const
{
    std::lock_guard lock(mMutex);
    return mErrorString;
}

void ClientOnlineLogController::errorOccuredDuringOperation(const QString &errorText)
{
    std::lock_guard lock(mMutex);
    mErrorString = errorText;
}

void ClientOnlineLogController::beginUploadRun()
{
    std::lock_guard lock(mMutex);
    mErrorString.clear();
}

bool ClientOnlineLogController::shouldConsiderFailedUpload() const
{
    const QString error = errorString();
    if (ZPUtility::isStringContainsKeyString(error, QStringLiteral("password mismatch")))
        return true;
    for (const char *reason : {"Network is unreachable", "io timeout after", "Operation timed out",
                               "Network is down", "account is under maintenance"}) {
        if (ZPUtility::isStringContainsKeyStringCaseInsesitive(error, QLatin1String(reason)))
            return true;
    }
    return false;
}

QString ClientOnlineLogController::lineForMessage(const QString &text) const
{
    return text.endsWith(QLatin1Char('\n')) ? text + QStringLiteral("\r") : text + QStringLiteral("\r\n");
}

QString ClientOnlineLogController::requeueFailedUploads(const QString &recordFolder, const QString &tree,
                                                        const QString &computer)
{
    const QString store = recordFolder + QLatin1Char('/') + kRetryStore;
    if (!FileModes::isRealFolder(store))
        return QStringLiteral("");
    const QString mpc = mpcName();
    QString requeue;
    for (const QString &entry : filesBelow(store)) {
        if (moveFile(store + QLatin1Char('/') + entry, tree + computer + QStringLiteral("/log/") + entry))
            requeue += QStringLiteral("/%1/log/%2\n").arg(mpc, entry);
    }
    return requeue;
}

QString ClientOnlineLogController::listWithRequeue(const QString &list, const QString &requeue) const
{
    return list + QLatin1Char('\n') + requeue;
}

void ClientOnlineLogController::afterUploadRun(const QString &tree)
{
    const QString treeFolder = StandardPath::standardize(tree);
    const QString store = QFileInfo(treeFolder).path() + QLatin1Char('/') + kRetryStore;
    if (!shouldConsiderFailedUpload()) {
        ZPUtility::removeFolder(store);
        return;
    }
    FileModes::makeFolder(store);
    const QString logs = treeFolder + QLatin1Char('/') + mpcName() + QStringLiteral("/log");
    for (const QString &entry : filesBelow(logs)) {
        if (!moveFile(logs + QLatin1Char('/') + entry, store + QLatin1Char('/') + entry))
            trace(QStringLiteral("Session log %1 could not be kept for a later upload").arg(entry));
    }
}

void ClientOnlineLogController::removeSuccessFileEntries(const QStringList &paths)
{
    const QString sessionFile = OperationSessionFile();
    if (sessionFile.isEmpty() || paths.isEmpty())
        return;
    std::lock_guard lock(mMutex);
    QByteArray bytes;
    if (ZPLoggerSupport::readWholeFile(sessionFile, &bytes) != ZPLoggerSupport::ReadResult::Read)
        return;
    const QString text = ZPLoggerSupport::decodeUtf8(bytes);
    if (text.isNull()) {
        trace(QStringLiteral("Session log %1 is no UTF-8 text; its lines are kept").arg(sessionFile));
        return;
    }
    QStringList needles;
    for (const QString &path : paths)
        needles.append(QStringLiteral("File: ") + path);
    // Lines keep their own endings ("\r\n" or "\n"); a line naming any of the files goes.
    QString kept;
    qsizetype start = 0;
    bool changed = false;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        end = end < 0 ? text.size() : end + 1;
        const QStringView line = QStringView(text).sliced(start, end - start);
        bool drop = false;
        for (const QString &needle : std::as_const(needles)) {
            if (line.contains(needle)) {
                drop = true;
                break;
            }
        }
        if (drop)
            changed = true;
        else
            kept += line;
        start = end;
    }
    if (changed && !SafeFile::replace(sessionFile, kept.toUtf8()))
        trace(QStringLiteral("Session log %1 could not be rewritten").arg(sessionFile));
}

QString ClientOnlineLogController::summaryBackupType(const QString &backupType) const
{
    return QString::number(getOperationType(backupType));
}

QString ClientOnlineLogController::proxyRefusalLine() const
{
    return QStringLiteral("Proxy Failure:Send dashboard info for user failed");
}
