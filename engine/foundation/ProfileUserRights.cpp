#include "foundation/ProfileUserRights.h"

#include "foundation/ImageProperties.h"
#include "platform/MachineAccounts.h"

#include <QFile>

#include <thread>

#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

bool runWithProfileUserRights(const QString &profile, const std::function<bool()> &work)
{
    const std::optional<MachineAccounts::Account> account = MachineAccounts::find(profile);
    if (!account)
        return false;
    const uid_t uid = account->uid;
    const gid_t gid = account->gid;
    if (::geteuid() != 0 || uid == 0)
        return work();
    bool done = false;
    // The file-system identity is the calling thread's alone.
    std::thread([&] {
        ::setfsgid(gid);
        ::setfsuid(uid);
        if (uid_t(::setfsuid(uid_t(-1))) == uid)
            done = work();
    }).join();
    return done;
}

bool runWithProfileOrEngineRights(const QString &profile, const std::function<bool()> &work)
{
    return profile.isEmpty() ? work() : runWithProfileUserRights(profile, work);
}

bool readPlainFileWithProfileUserRights(const QString &profile, const QString &path, QByteArray *body)
{
    bool read = false;
    auto readFile = [&] {
        struct stat st {};
        const bool regular = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
        *body = regular ? ImageProperties::readImage(path) : QByteArray();
        read = regular && body->size() == st.st_size;
        return true;
    };
    runWithProfileOrEngineRights(profile, readFile);
    return read;
}
