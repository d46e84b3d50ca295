#include "engine/listing/ListingQuota.h"

#include "engine/foundation/ProfileQuotaFiles.h"
#include "common/categories/ZephaneExtension.h"
#include "common/database/QVDatabaseWrapper.h"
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

bool ListingQuota::updateLDBforSize(const QString &account)
{
    const QString listingFolder = format("LDBFolder", account);
    if (!QFileInfo(listingFolder + QStringLiteral("/%1.zp").arg(account)).isFile())
        return false;
    const QVariantMap stored = ProfileQuotaFiles::getQuotaDetailsForUser(account);
    const QString merged = mergedCopy(account, listingFolder);
    const QString counted = merged.isEmpty() ? listingFolder : merged;
    const double bytes =
        QVDatabaseWrapper().usedQuotaForUser(account, counted + QLatin1Char('/'), account, QString(), false, nullptr);
    if (!merged.isEmpty())
        QDir(merged).removeRecursively();
    // The listing holds every file of the account: its sum is the whole used quota, in MB.
    return ProfileQuotaFiles::updateQuotaDetails(
        {{kTotal, stored.value(kTotal)}, {kUsed, bytes / kBytesPerMegabyte}}, account);
}
