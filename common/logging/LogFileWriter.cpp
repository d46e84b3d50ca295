#include "common/logging/LogFileWriter.h"

#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/FileModes.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
enum class Outcome { Written, Failed, Missing };

// Appends to the file in its place; a link there is refused by O_NOFOLLOW, never followed.
// O_NONBLOCK keeps a FIFO without a reader from hanging the caller.
Outcome appendToExisting(const QString &path, const QByteArray &bytes)
{
    const int fd =
        open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Outcome::Missing;
        if (errno == ELOOP)
            ZPLoggerSupport::warnSymbolicLink(path);
        return Outcome::Failed;
    }
    const bool ok = SafeFile::writeAll(fd, bytes);
    close(fd);
    return ok ? Outcome::Written : Outcome::Failed;
}

// A file that appeared meanwhile (another writer) is never overwritten.
Outcome createAtomically(const QString &path, const QByteArray &bytes)
{
    switch (SafeFile::create(path, bytes)) {
    case SafeFile::Result::Written:
        return Outcome::Written;
    case SafeFile::Result::Exists:
        return Outcome::Missing;
    case SafeFile::Result::Failed:
        break;
    }
    return Outcome::Failed;
}

// The applications run as the user and own their log folder: a missing one is made owner-only
// (0700). The root engine makes none: its log folders are the installer's.
bool makeOwnLogFolder(const QString &file)
{
    if (::geteuid() == 0)
        return false;
    const QString folder = QFileInfo(file).path();
    return !FileModes::isRealFolder(folder) && FileModes::makeFolder(folder, 0700);
}

bool replaceAtomically(const QString &path, const QByteArray &bytes)
{
    if (SafeFile::isSymbolicLink(path)) {
        ZPLoggerSupport::warnSymbolicLink(path);
        return false;
    }
    return SafeFile::replace(path, bytes);
}
} // namespace

bool writeToFile(const QString &path, const QString &text, WriteMode mode)
{
    if (path.isEmpty() || text.isNull())
        return false;
    if (mode == WriteMode::Append && text.isEmpty())
        return false;
    if (!ZPLoggerSupport::isEncodable(text))
        return false;
    const QString file = StandardPath::expandTilde(path);
    const QByteArray bytes = text.toUtf8();
    if (mode == WriteMode::Replace)
        return replaceAtomically(file, bytes) || (makeOwnLogFolder(file) && replaceAtomically(file, bytes));
    // A concurrent creator may win the race; then the text is appended to its file.
    bool folderMade = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Outcome outcome = appendToExisting(file, bytes);
        if (outcome == Outcome::Missing)
            outcome = createAtomically(file, bytes);
        if (outcome == Outcome::Failed && !folderMade && makeOwnLogFolder(file)) {
            folderMade = true;
            continue;
        }
        if (outcome != Outcome::Missing)
            return outcome == Outcome::Written;
    }
    return false;
}

int flushFileData(const char *path)
{
    if (!path)
        return 0;
    const int fd =
        open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno == ELOOP)
            ZPLoggerSupport::warnSymbolicLink(QFile::decodeName(path));
        return 0;
    }
    FILE *file = fdopen(fd, "a+");
    if (!file) {
        close(fd);
        return 0;
    }
    return fclose(file);
}

int readFile(const char *path)
{
    if (!path)
        return 0;
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            ZPLoggerSupport::warnSymbolicLink(QFile::decodeName(path));
        return 0;
    }
    FILE *file = fdopen(fd, "r");
    if (!file) {
        close(fd);
        return 0;
    }
    const int first = fgetc(file);
    fclose(file);
    return first;
}
