#include "common/foundation/AccountQuotaFile.h"

#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PathComponent.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFileInfo>

QString AccountQuotaFile::pathForAccount(const QString &account)
{
    if (!isOnePathComponent(account))
        return {};
    const QString format = ZPLocalizedString(QStringLiteral("UserDetailsPath"));
    return format.isEmpty() ? QString() : StandardPath::expandTilde(ZPLoggerSupport::stringWithFormat(format, {account}));
}

QString AccountQuotaFile::scrambledText(double megabytes)
{
    return encryptedString(QString::asprintf("%lf", megabytes));
}

QVariantMap AccountQuotaFile::read(const QString &path, double missingTotal)
{
    return decoded(path.isEmpty() ? QVariant() : PropertyList::read(path), missingTotal);
}

QVariantMap AccountQuotaFile::decoded(const QVariant &root, double missingTotal)
{
    if (root.typeId() != QMetaType::QVariantMap)
        return {{kTotalKey, 0.0}, {kUsedKey, 0.0}};
    QVariantMap details = root.toMap();
    details.insert(kTotalKey,
                   details.contains(kTotalKey) ? scrambledNumber(details.value(kTotalKey)) : missingTotal);
    details.insert(kUsedKey, qMax(0.0, scrambledNumber(details.value(kUsedKey))));
    return details;
}

bool AccountQuotaFile::write(const QString &path, const QVariantMap &given, bool scrambleNewTotal)
{
    if (path.isEmpty())
        return false;
    const QVariant root = PropertyList::read(path);
    QVariantMap details;
    if (root.typeId() == QMetaType::QVariantMap) {
        details = root.toMap();
        // Text that is no number would make a total no reader understands: the stored one stays.
        bool numeric = false;
        const double total = given.value(kTotalKey).toDouble(&numeric);
        if (numeric)
            details.insert(kTotalKey, scrambledText(total));
    } else {
        details = given;
        bool numeric = false;
        const double total = given.value(kTotalKey).toDouble(&numeric);
        if (scrambleNewTotal && numeric)
            details.insert(kTotalKey, scrambledText(total));
    }
    details.insert(kUsedKey, scrambledText(qMax(0.0, given.value(kUsedKey).toDouble())));
    QString error;
    if (!PropertyList::write(path, details, PropertyList::Format::Xml, &error)) {
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The quota file of %1 is not written: %2").arg(path, error), true);
        return false;
    }
    return true;
}

bool AccountQuotaFile::writeUsedWithoutTotal(const QString &path, double usedMegabytes)
{
    if (path.isEmpty() || !QFileInfo::exists(path) || read(path).value(kTotalKey).toDouble() > 0)
        return false;
    // No total given: the file's own (none) stays.
    return write(path, {{kUsedKey, usedMegabytes}});
}
