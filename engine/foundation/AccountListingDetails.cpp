#include "foundation/AccountListingDetails.h"

#include "foundation/ProfileAccountFiles.h"

bool AccountListingDetails::handToProfiles(const QString &account, const QVariantMap &details)
{
    QVariantMap copy = details;
    copy.remove(QStringLiteral("Password"));
    return ProfileAccountFiles::writeCopy(QStringLiteral("LDBDetailsFilePath"), account, copy);
}
