#include "engine/remote/LastSignInFile.h"

#include "engine/foundation/ProfileFiles.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"

QVariantMap LastSignInFile::read(const QString &profile)
{
    const QString path = SystemLocations::expandTildeForProfile(ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), profile);
    return ProfileFiles::readDictionary(path, profile);
}
