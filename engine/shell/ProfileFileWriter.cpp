#include "engine/shell/ProfileFileWriter.h"

#include "engine/foundation/ProfileUserRights.h"
#include "common/platform/SafeFile.h"

#include <QFile>

#include <unistd.h>

bool ProfileFileWriter::remove(const QString &profile, const QString &path)
{
    if (profile.isEmpty() || path.isEmpty())
        return false;
    return runWithProfileUserRights(profile, [&] { return ::unlink(QFile::encodeName(path).constData()) == 0; });
}

bool ProfileFileWriter::write(const QString &profile, const QString &path, const QByteArray &bytes)
{
    if (profile.isEmpty() || path.isEmpty())
        return false;
    return runWithProfileUserRights(profile, [&] { return SafeFile::replace(path, bytes, 0600); });
}
