#include "engine/legacy/LegacyJobQuota.h"

#include "common/database/QVDatabaseWrapper.h"
#include "common/foundation/AccountQuotaFile.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PathComponent.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr double kBytesPerMegabyte = 1048576.0;
const QString kQuotaKey = QStringLiteral("UserDetailsPath");

QString accountPath(const char *key, const QString &account)
{
    return QDir::cleanPath(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QLatin1String(key)), {account}));
}

} // namespace

QVariantMap LegacyJobQuota::getQuotaDetails(const QString &account)
{
    const QVariantMap stored = ProfileAccountFiles::dictionary(kQuotaKey, {}, account);
    // No record at all reads as zeros; a record without its total as the plan's smallest.
    return AccountQuotaFile::decoded(stored.isEmpty() ? QVariant() : QVariant(stored), kMissingTotal);
}

bool LegacyJobQuota::updateQuotaAfterBackupUsingLDB(const QString &account)
{
    if (!isOnePathComponent(account))
        return false;
    const QString details = accountPath("LDBDetailsFilePath", account);
    const QString root =
        QFileInfo::exists(details)
            ? PropertyList::readDictionary(details).value(QStringLiteral("Subaccount Path")).toString()
            : QString();
    const QString temp = accountPath("LDBTempFolderPath", account);
    const QString master = QFileInfo(temp).isDir() ? temp : accountPath("LDBFolder", account);
    const double bytes = QVDatabaseWrapper().usedQuotaForUser(account, master + QLatin1Char('/'), account,
                                                              root, false, nullptr);
    const double used = bytes > 0 ? bytes / kBytesPerMegabyte : 0;
    return updateQuotaDetails(
        account, {{AccountQuotaFile::kTotalKey, getQuotaDetails(account).value(AccountQuotaFile::kTotalKey)},
                  {AccountQuotaFile::kUsedKey, used}});
}

bool LegacyJobQuota::updateQuotaDetails(const QString &account, const QVariantMap &quota)
{
    bool numeric = false;
    const double total = quota.value(AccountQuotaFile::kTotalKey).toDouble(&numeric);
    if (!numeric || total <= 0)
        return false;
    const QVariantMap values{
        {AccountQuotaFile::kTotalKey, total},
        {AccountQuotaFile::kUsedKey, std::max(0.0, quota.value(AccountQuotaFile::kUsedKey).toDouble())}};
    return ProfileAccountFiles::withEachProfileFile(kQuotaKey, {}, account, [&](const QString &path) {
        return AccountQuotaFile::write(path, values, true);
    });
}
