#include "engine/foundation/ProfileUserRights.h"

#include "common/platform/RegularFile.h"
#include "common/platform/UserFileIdentity.h"

bool runWithProfileUserRights(const QString &profile, const std::function<bool()> &work)
{
    return UserFileIdentity::runForProfile(profile, work);
}

bool runWithProfileOrEngineRights(const QString &profile, const std::function<bool()> &work)
{
    return profile.isEmpty() ? work() : runWithProfileUserRights(profile, work);
}

bool readPlainFileWithProfileUserRights(const QString &profile, const QString &path, QByteArray *body,
                                        qint64 maxBytes)
{
    RegularFile::Content content;
    content.error = QStringLiteral("not read");
    runWithProfileOrEngineRights(profile, [&] {
        content = RegularFile::read(path, maxBytes);
        return true;
    });
    *body = content.bytes;
    return content.ok();
}
