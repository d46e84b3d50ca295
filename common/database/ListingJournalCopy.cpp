#include "common/database/ListingJournalCopy.h"

#include "common/platform/SystemErrorText.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kCopyName = "journal.zpt";

QString systemError()
{
    return SystemErrorText::of(errno);
}

} // namespace

ListingJournalCopy::ListingJournalCopy(const QString &folder, const QString &name) : mName(name)
{
    if (!take(folder, name))
        mCopy.reset();
}

ListingJournalCopy::~ListingJournalCopy()
{
    if (mFolderFd >= 0)
        ::close(mFolderFd);
}

QString ListingJournalCopy::copyFolder() const
{
    return mCopy ? mCopy->path() : QString();
}

QString ListingJournalCopy::copyName() const
{
    return QString::fromLatin1(kCopyName);
}

QString ListingJournalCopy::copyPath() const
{
    return mCopy ? mCopy->filePath(copyName()) : QString();
}

bool ListingJournalCopy::take(const QString &folder, const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")) {
        mError = QStringLiteral("%1 is no journal name").arg(name);
        return false;
    }
    mFolderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (mFolderFd < 0) {
        mError = QStringLiteral("the folder %1 does not open: %2").arg(folder, systemError());
        return false;
    }
    struct stat owner {};
    if (::fstat(mFolderFd, &owner) != 0) {
        mError = QStringLiteral("the folder %1 cannot be read: %2").arg(folder, systemError());
        return false;
    }
    const int fd = ::openat(mFolderFd, QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        mError = QStringLiteral("%1 does not open: %2").arg(name, systemError());
        return false;
    }
    QFile source;
    if (!source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        mError = QStringLiteral("%1 does not open").arg(name);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        mError = QStringLiteral("%1 is not a regular file").arg(name);
        return false;
    }
    if (st.st_nlink != 1) {
        mError = QStringLiteral("%1 has more than one name").arg(name);
        return false;
    }
    if (st.st_uid != 0 && st.st_uid != owner.st_uid) {
        mError = QStringLiteral("%1 belongs to uid %2, neither root nor the folder's owner")
                     .arg(name)
                     .arg(st.st_uid);
        return false;
    }
    if (st.st_size > kMaxBytes) {
        mError = QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(kMaxBytes);
        return false;
    }
    mDevice = st.st_dev;
    mInode = st.st_ino;

    mCopy = std::make_unique<QTemporaryDir>();
    if (!mCopy->isValid()) {
        mError = QStringLiteral("no private folder for a copy of %1").arg(name);
        return false;
    }
    QFile target(copyPath());
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        mError = QStringLiteral("the copy of %1 cannot be made").arg(name);
        return false;
    }
    qint64 copied = 0;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        copied += chunk.size();
        if (chunk.isEmpty() || copied > kMaxBytes || target.write(chunk) != chunk.size()) {
            mError = QStringLiteral("the copy of %1 failed").arg(name);
            return false;
        }
    }
    if (!target.flush()) {
        mError = QStringLiteral("the copy of %1 failed").arg(name);
        return false;
    }
    return true;
}

bool ListingJournalCopy::removeOriginal()
{
    if (mFolderFd < 0 || !mCopy)
        return false;
    const QByteArray name = QFile::encodeName(mName);
    struct stat st {};
    if (::fstatat(mFolderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != mDevice ||
        st.st_ino != mInode)
        return false;
    return ::unlinkat(mFolderFd, name.constData(), 0) == 0;
}
