#include "engine/listing/ListingQuota.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "common/categories/ZephaneExtension.h"
#include "common/database/QVDatabaseWrapper.h"
#include "common/foundation/AccountQuotaFile.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr double kBytesPerMegabyte = 1048576.0;
const QString kQuotaKey = QStringLiteral("UserDetailsPath");
const QString kTotal = QStringLiteral("TOTALQUOTASIZE");
const QString kUsed = QStringLiteral("USEDQUOTASIZE");

QString format(const char *key, const QString &account)
{
    return QDir::cleanPath(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QLatin1String(key)), {account}));
}

// Copies the listing and its finished journals into the temporary folder and merges them there.
// Empty when there are no journals (the listing is counted as it is).
QString mergedCopy(const QString &account, const QString &listingFolder)
{
    const QStringList journals = QDir(listingFolder).entryList({QStringLiteral("*.zpt")}, QDir::Files);
    if (journals.isEmpty())
        return {};
    const QString temp = format("LDBTempFolderPath", account);
    if (temp.isEmpty() || SafeFile::isSymbolicLink(temp))
        return {};
    QDir(temp).removeRecursively();
    if (!QDir().mkdir(temp))
        return {};
    QFile::copy(listingFolder + QStringLiteral("/%1.zp").arg(account), temp + QStringLiteral("/%1.zp").arg(account));
    for (const QString &journal : journals)
        QFile::copy(listingFolder + QLatin1Char('/') + journal, temp + QLatin1Char('/') + journal);
    QString error;
    if (!QVDatabaseWrapper().cleanupDatabaseAtPath(temp + QLatin1Char('/'), account, &error))
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("doLocalMerge: cleanupDatabaseAtPath Error: %1").arg(error), false);
    return temp;
}

} // namespace

QVariantMap ListingQuota::getQuotaDetailsForUser(const QString &account)
{
    // The quota lies in the files of the account's profiles, which their applications read too.
    // The file's other entries stay in the answer, as every reader of the quota gives them.
    return AccountQuotaFile::decoded(ProfileAccountFiles::dictionary(kQuotaKey, {}, account));
}

bool ListingQuota::updateQuotaDetails(const QVariantMap &values, const QString &account)
{
    // Each profile's copy, with that profile user's rights.
    return ProfileAccountFiles::withEachProfileFile(kQuotaKey, {}, account,
                                                    [&](const QString &path) { return AccountQuotaFile::write(path, values); });
}

bool ListingQuota::updateLDBforSize(const QString &account)
{
    const QString listingFolder = format("LDBFolder", account);
    if (!QFileInfo(listingFolder + QStringLiteral("/%1.zp").arg(account)).isFile())
        return false;
    const QVariantMap stored = getQuotaDetailsForUser(account);
    const QString merged = mergedCopy(account, listingFolder);
    const QString counted = merged.isEmpty() ? listingFolder : merged;
    const double bytes =
        QVDatabaseWrapper().usedQuotaForUser(account, counted + QLatin1Char('/'), account, QString(), false, nullptr);
    if (!merged.isEmpty())
        QDir(merged).removeRecursively();
    // The listing holds every file of the account: its sum is the whole used quota, in MB.
    return updateQuotaDetails({{kTotal, stored.value(kTotal)}, {kUsed, bytes / kBytesPerMegabyte}}, account);
}
