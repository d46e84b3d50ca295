#include "listing/ListingQuota.h"

#include "categories/ZephaneExtension.h"
#include "database/QVDatabaseWrapper.h"
#include "logging/ZPBackupProgressLogger.h"
#include "logging/ZPLoggerSupport.h"
#include "platform/FileModes.h"
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"
#include "platform/ZPLocalizedString.h"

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

double number(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QString)
        return decryptedString(value.toString()).toDouble();
    return value.toDouble();
}

QString scrambled(double value)
{
    return encryptedString(QString::asprintf("%lf", value));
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
    const QVariantMap stored = PropertyList::readDictionary(format("UserDetailsPath", account));
    const double used = number(stored.value(kUsed));
    return {{kTotal, number(stored.value(kTotal))}, {kUsed, used > 0 ? used : 0.0}};
}

bool ListingQuota::updateQuotaDetails(const QVariantMap &values, const QString &account)
{
    const QString path = format("UserDetailsPath", account);
    const QVariant stored = PropertyList::read(path);
    QVariantMap record = stored.metaType().id() == QMetaType::QVariantMap ? stored.toMap() : values;
    if (stored.metaType().id() == QMetaType::QVariantMap)
        record.insert(kTotal, scrambled(values.value(kTotal).toDouble()));
    const double used = values.value(kUsed).toDouble();
    record.insert(kUsed, scrambled(used > 0 ? used : 0));
    FileModes::makeFolder(QFileInfo(path).path());
    return PropertyList::write(path, record);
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
