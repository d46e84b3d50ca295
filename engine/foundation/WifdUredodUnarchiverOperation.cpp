#include "engine/foundation/WifdUredodUnarchiverOperation.h"

#include "common/platform/StandardPath.h"
#include "common/platform/SystemErrorText.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Copies the file to a new file at `to`; fails when anything is there already (a link included).
bool copyNew(const QString &from, const QString &to, QString *error)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        *error = QStringLiteral("%1: %2").arg(from, SystemErrorText::of(errno));
        return false;
    }
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0644);
    if (out < 0) {
        *error = QStringLiteral("%1: %2").arg(to, SystemErrorText::of(errno));
        ::close(in);
        return false;
    }
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        ssize_t done = 0;
        while (got > 0 && done < got) {
            const ssize_t written = ::write(out, buffer + done, size_t(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            done += written;
        }
        if (got < 0 || done < got) {
            ok = false;
            break;
        }
    }
    ok = ::fsync(out) == 0 && ok;
    ::close(in);
    if (::close(out) != 0 || !ok) {
        *error = QStringLiteral("%1: %2").arg(to, SystemErrorText::of(errno));
        ::unlink(QFile::encodeName(to).constData());
        return false;
    }
    return true;
}
} // namespace

WifdUredodUnarchiverOperation::WifdUredodUnarchiverOperation(const QString &zipFile, const QString &location)
    : mZipFile(zipFile), mLocation(location)
{
}

QString WifdUredodUnarchiverOperation::zipFileName() const
{
    std::lock_guard lock(mMutex);
    return mZipFile;
}

QString WifdUredodUnarchiverOperation::location() const
{
    std::lock_guard lock(mMutex);
    return mLocation;
}

void WifdUredodUnarchiverOperation::main()
{
    if (mIsTransfer)
        performTranfer();
    else
        performUnarchive();
}

void WifdUredodUnarchiverOperation::performTranfer()
{
    if (mCancelled)
        return;
    const QString from = StandardPath::standardize(zipFileName());
    const QString to = StandardPath::standardize(location());
    QString error;
    // The device is the user's: its folders are made and written with the user's rights.
    const bool copied = UserFileIdentity::runForPath(to, mProfile, [&] {
        if (copyNew(from, to, &error))
            return true;
        QDir().mkpath(QFileInfo(to).path());
        if (copyNew(from, to, &error))
            return true;
        // Whatever is in the way goes (a link itself, never what it points to).
        struct stat st {};
        const bool present = ::lstat(QFile::encodeName(to).constData(), &st) == 0;
        const bool removed = !present || (S_ISDIR(st.st_mode) ? QDir(to).removeRecursively()
                                                              : ::unlink(QFile::encodeName(to).constData()) == 0);
        return removed && copyNew(from, to, &error);
    });
    if (mCancelled || !mDelegate)
        return;
    if (copied)
        mDelegate->didFinishTransferForFile(to);
    else
        mDelegate->didFailToTransferForFile(to, error);
}

bool WifdUredodUnarchiverOperation::performUnarchive()
{
    const QString zip = zipFileName();
    const QString into = location();
    const QString index = QString::number(mUnArchiverCount);
    bool extracted = false;
    if (QFileInfo(zip).isFile()) {
        if (mDelegate && !mCancelled)
            mDelegate->didStartUnarchivingOfZipFileIndex(mUnArchiverCount);
        QString error;
        // Unzipped into the user's device with the user's rights; what came out is told to the
        // delegate afterwards, with the engine's own again.
        QStringList extractedFiles;
        extracted = UserFileIdentity::runForPath(into, mProfile, [&] {
            return ZipArchive::extractEach(
                zip, into,
                [this, &extractedFiles](const QString &path) {
                    extractedFiles << path;
                    return !mStopUnarchiving;
                },
                &error);
        });
        for (const QString &path : std::as_const(extractedFiles))
            unarchivingCompleteForFile(path, into);
    }
    if (mDelegate && !mCancelled) {
        if (extracted)
            mDelegate->didFinishUnArchiverForFiles(index);
        else
            mDelegate->didFailToUnArchiverForFiles(index);
    }
    return extracted;
}

void WifdUredodUnarchiverOperation::unarchivingCompleteForFile(const QString &path, const QString &into)
{
    if (mCancelled || !mDelegate)
        return;
    const QFileInfo file(path);
    mDelegate->didCompleteArchivingOfFile(QStringLiteral("/%1/%2").arg(file.dir().dirName(), file.fileName()));
    mDelegate->didExtractMember(QDir(into).relativeFilePath(path));
}
