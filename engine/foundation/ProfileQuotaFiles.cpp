#include "engine/foundation/ProfileQuotaFiles.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "common/foundation/AccountQuotaFile.h"

namespace {
const QString kQuotaKey = QStringLiteral("UserDetailsPath");
} // namespace

QVariantMap ProfileQuotaFiles::getQuotaDetailsForUser(const QString &account)
{
    return AccountQuotaFile::decoded(ProfileAccountFiles::dictionary(kQuotaKey, {}, account));
}

bool ProfileQuotaFiles::updateQuotaDetails(const QVariantMap &values, const QString &account)
{
    return ProfileAccountFiles::withEachProfileFile(
        kQuotaKey, {}, account, [&](const QString &path) { return AccountQuotaFile::write(path, values); });
}
