#include "foundation/ProfileUserRights.h"

#include "foundation/ImageProperties.h"
#include "platform/UserFileIdentity.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

bool runWithProfileUserRights(const QString &profile, const std::function<bool()> &work)
{
    return UserFileIdentity::runForProfile(profile, work);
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
