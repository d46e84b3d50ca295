#include "remote/LastSignInFile.h"

#include "foundation/ProfileFiles.h"
#include "platform/SystemLocations.h"
#include "platform/ZPLocalizedString.h"

QVariantMap LastSignInFile::read(const QString &profile)
{
    const QString path = SystemLocations::expandTildeForProfile(ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), profile);
    return ProfileFiles::readDictionary(path, profile);
}
