#include "engine/foundation/ProfileFolderWatch.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/Descriptor.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemErrorText.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/UserFileIdentity.h"

#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a directory watch of the lists' folders reports: entries made, removed, renamed or
// changed in their attributes, and the folder's own removal or move.
constexpr uint32_t kEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

QString keyOf(const ProfileFolderWatch::Target &target)
{
    return target.profile + QLatin1Char('\n') + target.folder;
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

ProfileFolderWatch::ProfileFolderWatch(QObject *parent) : QObject(parent)
{
    mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mFd < 0) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("No watch of the profiles' folders: %1").arg(SystemErrorText::of(errno)), true);
        return;
    }
    mNotifier = new QSocketNotifier(mFd, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &ProfileFolderWatch::readEvents);
}

ProfileFolderWatch::~ProfileFolderWatch()
{
    if (mFd >= 0)
        ::close(mFd);
}

bool ProfileFolderWatch::add(const Target &target, Watched *watched, QString *why) const
{
    const QString home = withoutTrailingSlash(
        StandardPath::standardize(SystemLocations::homeDirectoryForProfile(target.profile)));
    const QString folder = withoutTrailingSlash(StandardPath::standardize(target.folder));
    if (home.isEmpty() || home == QLatin1String("/") ||
        (folder != home && !folder.startsWith(home + QLatin1Char('/')))) {
        *why = QStringLiteral("it is not in the profile's home");
        return false;
    }
    const QStringList below = folder.mid(home.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (below.contains(QLatin1String("..")) || below.contains(QLatin1String("."))) {
        *why = QStringLiteral("it is not in the profile's home");
        return false;
    }
    const std::optional<ChildUser> user = UserFileIdentity::userOfProfile(target.profile);
    const uid_t owner = user ? user->uid : ::geteuid();
    bool added = false;
    const auto work = [&] {
        Descriptor at(::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (at.get() < 0) {
            *why = QStringLiteral("the home cannot be opened: %1").arg(SystemErrorText::of(errno));
            return false;
        }
        QString reached = home;
        for (const QString &name : below) {
            const int next = ::openat(at.get(), QFile::encodeName(name).constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT)
                break; // not made yet: its nearest folder is watched
            if (next < 0) {
                *why = QStringLiteral("\"%1\" on the way is a link or cannot be opened (%2)")
                           .arg(name, SystemErrorText::of(errno));
                return false;
            }
            at.reset(next);
            reached += QLatin1Char('/') + name;
        }
        struct stat st {};
        if (::fstat(at.get(), &st) != 0 || st.st_uid != owner) {
            *why = QStringLiteral("%1 is not the user's own folder").arg(reached);
            return false;
        }
        // The descriptor's own folder, whatever its path leads to by now.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(at.get());
        const int descriptor = ::inotify_add_watch(mFd, self.constData(), kEvents);
        if (descriptor < 0) {
            *why = QStringLiteral("%1 cannot be watched: %2").arg(reached, SystemErrorText::of(errno));
            return false;
        }
        *watched = {reached, descriptor, st.st_dev, st.st_ino};
        added = true;
        return true;
    };
    if (!UserFileIdentity::runForProfileIfKnown(target.profile, work) && why->isEmpty())
        *why = QStringLiteral("the profile's identity cannot be taken");
    return added;
}

void ProfileFolderWatch::watch(const QList<Target> &targets)
{
    if (mFd < 0)
        return;
    QHash<QString, Watched> kept;
    for (const Target &target : targets) {
        const QString key = keyOf(target);
        Watched watched;
        QString why;
        if (!add(target, &watched, &why)) {
            if (mRefused.value(key) != why)
                ZPBackupProgressLogger::progressLogger()->logScheduleTrace(
                    QStringLiteral("The folder %1 of profile %2 is not watched: %3")
                        .arg(target.folder, target.profile, why),
                    true);
            mRefused.insert(key, why);
            continue;
        }
        mRefused.remove(key);
        kept.insert(key, watched);
    }
    // A watch no target holds any more goes (the same folder watched again keeps its number).
    for (auto it = mWatched.cbegin(); it != mWatched.cend(); ++it) {
        const bool stillHeld = std::any_of(kept.cbegin(), kept.cend(), [&](const Watched &watched) {
            return watched.descriptor == it->descriptor;
        });
        if (!stillHeld)
            ::inotify_rm_watch(mFd, it->descriptor);
    }
    mWatched = kept;
}

void ProfileFolderWatch::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(mFd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // A folder gone or moved away is watched again (as made anew) at the next watch().
            if (event->mask & IN_IGNORED) {
                for (auto it = mWatched.begin(); it != mWatched.end(); ++it)
                    if (it->descriptor == event->wd) {
                        mWatched.erase(it);
                        break;
                    }
            }
            any = true;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (any)
        emit changed();
}
