#include "shell/BackupSetSizeCalculator.h"

#include "foundation/ProfileFiles.h"
#include "foundation/ProfileUserRights.h"
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

namespace {
qint64 sizeBelow(int folder, const std::atomic<bool> &stop)
{
    DIR *dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return 0;
    }
    qint64 total = 0;
    while (!stop.load()) {
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += sizeBelow(child, stop);
        } else if (S_ISREG(st.st_mode)) {
            total += st.st_size;
        }
    }
    ::closedir(dir);
    return total;
}
} // namespace

BackupSetSizeCalculator::BackupSetSizeCalculator(FlagWriter writer) : mWriter(std::move(writer)) {}

BackupSetSizeCalculator::~BackupSetSizeCalculator()
{
    setShouldStopSizeCalculation(true);
}

qint64 BackupSetSizeCalculator::sizeOfPath(const QString &path, const std::atomic<bool> &stop)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode))
        return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    const int folder = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return folder < 0 ? -1 : sizeBelow(folder, stop);
}

void BackupSetSizeCalculator::setShouldStopSizeCalculation(bool stop)
{
    if (!stop)
        return;
    mStop = true;
    wait();
}

void BackupSetSizeCalculator::wait()
{
    std::lock_guard lock(mLock);
    if (mThread.joinable())
        mThread.join();
}

void BackupSetSizeCalculator::calculateSizeForFilePaths(Job job)
{
    std::lock_guard lock(mLock);
    if (mThread.joinable())
        mThread.join();
    mStop = false;
    mCalculating = true;
    mThread = std::thread([this, job = std::move(job)] {
        run(job);
        mCalculating = false;
    });
}

void BackupSetSizeCalculator::run(const Job &job)
{
    QVariantMap sizes;
    // Only what the profile's user may see is sized.
    runWithProfileUserRights(job.profile, [&] {
        for (const QString &path : job.paths) {
            if (mStop)
                return false;
            const qint64 size = sizeOfPath(path, mStop);
            if (size >= 0)
                sizes.insert(path, QString::number(size));
        }
        return true;
    });
    if (mStop)
        return;
    QVariantMap file = ProfileFiles::readDictionary(job.sizeFile, job.profile);
    bool pending = false;
    for (auto it = file.begin(); it != file.end(); ++it) {
        if (sizes.contains(it.key()))
            it.value() = sizes.value(it.key());
        pending = pending || it.value().toString() == QLatin1String("--");
    }
    const QByteArray bytes = PropertyList::toData(file);
    runWithProfileUserRights(job.profile, [&] { return SafeFile::replace(job.sizeFile, bytes, 0600); });
    // The end of the protocol, only while the flag still says this calculation runs.
    QFile flag(job.flagFile);
    const QString running = job.account + QStringLiteral(".progress");
    if (flag.open(QIODevice::ReadOnly) && QString::fromUtf8(flag.readAll()).trimmed() == running)
        mWriter(job.flagFile, pending ? job.account : QString());
}
