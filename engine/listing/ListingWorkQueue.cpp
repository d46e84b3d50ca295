#include "engine/listing/ListingWorkQueue.h"
#include "common/platform/FileSideLock.h"
#include "common/platform/RegularFile.h"

#include "engine/foundation/ProfileFiles.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/UserFileIdentity.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kUsers = QStringLiteral("Users");

// Holds the queue's lock file locked for its life; the lock file belongs to the queue's folder's
// owner and is never reached through a link.
class QueueLock {
public:
    explicit QueueLock(const QString &queue)
    {
        const QString path = queue + QStringLiteral(".lock");
        struct stat folder {};
        if (::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder) != 0)
            return;
        if (!SafeFile::prepareFor(path, {folder.st_uid, folder.st_gid}))
            return;
        // The lock file is the user's: whatever stands there answers at once, and a lock she
        // keeps for ever holds the engine no longer than the side lock's patience.
        mFd = RegularFile::open(path, O_RDWR).fd;
        if (mFd >= 0 && !FileSideLock::lockWithin(mFd, FileSideLock::kPatience)) {
            ::close(mFd);
            mFd = -1;
        }
    }
    ~QueueLock()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    bool held() const { return mFd >= 0; }

private:
    int mFd = -1;
};

} // namespace

ListingWorkQueue::ListingWorkQueue(QString path, QString profile, Writer writer)
    : mPath(std::move(path)), mProfile(std::move(profile)), mWriter(std::move(writer))
{
}

QVariantMap ListingWorkQueue::read() const
{
    // The application's file: a regular file of the profile's user, read without following a link.
    return mProfile.isEmpty() ? PropertyList::readDictionary(mPath)
                              : ProfileFiles::readDictionary(mPath, mProfile);
}

QStringList ListingWorkQueue::users() const
{
    return read().value(kUsers).toStringList();
}

template <typename Change> bool ListingWorkQueue::update(Change change)
{
    // Below the profile's home the folder, the lock file, the read and the write are all made with
    // the user's rights: a folder swapped for a link leads only where the user could go.
    bool done = false;
    UserFileIdentity::runForPath(mPath, mProfile, [&] {
        FileModes::makeFolder(QFileInfo(mPath).path());
        const QueueLock lock(mPath);
        if (!lock.held())
            return false;
        QVariantMap queue = read();
        if (!change(queue))
            done = true;
        else if (mWriter)
            done = mWriter(mPath, PropertyList::toData(queue));
        else
            done = PropertyList::write(mPath, queue);
        return done;
    });
    return done;
}

bool ListingWorkQueue::notify(const QString &account, const QString &opCode, const QStringList &backupSet)
{
    if (account.isEmpty())
        return false;
    return update([&](QVariantMap &queue) {
        QStringList users = queue.value(kUsers).toStringList();
        if (users.contains(account))
            return false;
        users.append(account);
        queue.insert(kUsers, users);
        if (opCode == QLatin1String("bckp") || opCode == QLatin1String("dscn"))
            queue.insert(account, QVariantMap{{QStringLiteral("OpCode"), opCode},
                                              {QStringLiteral("backupset"), backupSet}});
        return true;
    });
}

bool ListingWorkQueue::removeUser(const QString &account)
{
    return update([&](QVariantMap &queue) {
        QStringList users = queue.value(kUsers).toStringList();
        users.removeAll(account);
        queue.insert(kUsers, users);
        return true;
    });
}
