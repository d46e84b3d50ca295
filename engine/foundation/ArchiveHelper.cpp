#include "engine/foundation/ArchiveHelper.h"

#include "common/logging/ClientZPLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/platform/ZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {
std::mutex &helperLock()
{
    static std::mutex lock;
    return lock;
}

enum class Outcome { Success, Error };

// The archive helper's own log, through its unbuffered writers.
void archiveLog(Outcome outcome, const QString &format, const QVariantList &arguments)
{
    const QString file = ZPLocalizedString(QStringLiteral("ArchiveHelperLogFilePath"));
    const QString message = ZPLoggerSupport::stringWithFormat(format, arguments);
    if (outcome == Outcome::Success)
        ClientZPLogger::logSuccessToFile(file, QStringLiteral("%@"), message);
    else
        ClientZPLogger::logErrorToFile(file, QStringLiteral("%@"), message);
}

int statusOf(const QString &path, bool isDirectory)
{
    const QFileInfo info(path);
    if (isDirectory) {
        if (!info.isDir()) {
            archiveLog(Outcome::Error, QStringLiteral("Requested directory at path [%@] does not exists"),
                       {path});
            return ArchiveHelper::FolderMissing;
        }
        if (::access(QFile::encodeName(path).constData(), W_OK) != 0) {
            archiveLog(Outcome::Error, QStringLiteral("Requested directory at path [%@] is not writeable"),
                       {path});
            return ArchiveHelper::FolderNotWritable;
        }
        return ArchiveHelper::Usable;
    }
    if (!info.exists() && !info.isSymLink()) {
        archiveLog(Outcome::Error, QStringLiteral("Requested file at path [%@] does not exists"), {path});
        return ArchiveHelper::FileMissing;
    }
    if (::access(QFile::encodeName(path).constData(), R_OK) != 0) {
        archiveLog(Outcome::Error, QStringLiteral("Requested file at path [%@] is not readable"), {path});
        return ArchiveHelper::FileNotReadable;
    }
    if (::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0) {
        archiveLog(Outcome::Error, QStringLiteral("Requested file at path [%@] is not deletable"), {path});
        return ArchiveHelper::FileNotDeletable;
    }
    return ArchiveHelper::Usable;
}
} // namespace

int ArchiveHelper::checkFileAcessStatus(const QString &path, bool isDirectory)
{
    return statusOf(path, isDirectory);
}

bool ArchiveHelper::isFileExists(bool exists, bool readable, const QString &path)
{
    (void)exists;
    (void)readable;
    return statusOf(path, false) == Usable;
}

bool ArchiveHelper::isDirExists(bool exists, bool writable, const QString &path)
{
    (void)exists;
    (void)writable;
    return statusOf(path, false) == Usable;
}

bool ArchiveHelper::uncompressFile(const QString &zip, const QString &folder)
{
    std::lock_guard lock(helperLock());
    archiveLog(Outcome::Success, QStringLiteral("Uncompressing file from path [%@] to [%@]"), {zip, folder});
    isFileExists(true, true, zip);
    isDirExists(true, true, folder);
    QString error;
    if (ZipArchive::extractAll(zip, folder, QString(), &error))
        return true;
    archiveLog(Outcome::Error, QStringLiteral("%@"), {error});
    return false;
}

bool ArchiveHelper::compressFile(const QString &source, const QString &zip)
{
    std::lock_guard lock(helperLock());
    archiveLog(Outcome::Success, QStringLiteral("Compressing file from path [%@] to [%@]"), {source, zip});
    isFileExists(true, true, zip);
    isDirExists(true, true, QFileInfo(zip).absolutePath());
    QList<ZipArchive::Member> members;
    const QFileInfo info(source);
    if (info.isFile() && !info.isSymLink()) {
        QFile file(source);
        if (file.open(QIODevice::ReadOnly))
            members.append({info.fileName(), file.readAll()});
    } else if (info.isDir() && !info.isSymLink()) {
        QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                members.append({QDir(source).relativeFilePath(path), file.readAll()});
        }
    }
    QString error;
    if (ZipArchive::create(zip, members, QString(), &error))
        return true;
    archiveLog(Outcome::Error, QStringLiteral("%@"), {error});
    return false;
}

bool ArchiveHelper::deleteFile(const QString &path)
{
    std::lock_guard lock(helperLock());
    archiveLog(Outcome::Success, QStringLiteral("Deleting file at path [%@]"), {path});
    isFileExists(true, true, path);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // QDir::removeRecursively removes links inside the tree themselves, never what they point to.
    return S_ISDIR(st.st_mode) ? QDir(path).removeRecursively()
                               : ::unlink(QFile::encodeName(path).constData()) == 0;
}
