#include "app/shell/QVQuotaStore.h"

#include "common/foundation/AccountQuotaFile.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {
constexpr double kMissingTotalMB = 5120;
constexpr double kBytesPerMB = 1024.0 * 1024.0;

quint64 bytes(double megabytes)
{
    return megabytes > 0 ? quint64(megabytes * kBytesPerMB) : 0;
}
} // namespace

QVariantMap QVQuotaStore::getQuotaDetails(const QString &account)
{
    return AccountQuotaFile::read(AccountQuotaFile::pathForAccount(account), kMissingTotalMB);
}

bool QVQuotaStore::updateQuotaDetails(const QString &account, const QVariantMap &quota)
{
    const QString path = AccountQuotaFile::pathForAccount(account);
    // Text totals arrive scrambled-ready as "%lf"; either form counts by its number.
    if (path.isEmpty() || !(quota.value(kTotalKey).toDouble() > 0))
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return AccountQuotaFile::write(path, quota, true);
}

bool QVQuotaStore::updateUsedWithoutTotal(const QString &account, double usedMB)
{
    return AccountQuotaFile::writeUsedWithoutTotal(AccountQuotaFile::pathForAccount(account), usedMB);
}

bool QVQuotaStore::updateQuotaDetailsForRsync(const QString &account, const QVariantMap &quota)
{
    const QString path = AccountQuotaFile::pathForAccount(account);
    if (QFileInfo::exists(path)) {
        const double used = getQuotaDetails(account).value(kUsedKey).toDouble();
        if (QString::asprintf("%lf", used) != QString::asprintf("%lf", 0.0))
            return updateQuotaDetails(account, {{kTotalKey, quota.value(kTotalKey)}, {kUsedKey, used}});
    }
    return updateQuotaDetails(account, quota);
}

int QVQuotaStore::percentage(double usedMB, double totalMB)
{
    if (!(totalMB > 0))
        return 0;
    const float share = std::round(float(usedMB) / float(totalMB) * 100.0f);
    return int(qBound(0.0f, share, 100.0f));
}

QString QVQuotaStore::usedText(double usedMB, double totalMB)
{
    // A total of nothing is a total not known: never "of 0 bytes".
    if (!(totalMB > 0))
        return QStringLiteral("Used space: %1")
            .arg(ZPUtilityBase::quotaUsedFormatedSizeAsString(bytes(usedMB)));
    QString format = ZPLocalizedString(QStringLiteral("%@ of %@ used"));
    if (format.isEmpty())
        format = QStringLiteral("%@ of %@ used");
    return StringFormat::format(format, {ZPUtilityBase::quotaUsedFormatedSizeAsString(bytes(usedMB)),
                                         ZPUtilityBase::quotaUsedFormatedSizeAsString(bytes(totalMB))});
}

QVQuotaStore::Recalculation QVQuotaStore::parseRecalculation(const QString &reply)
{
    QString text = reply;
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    Recalculation result;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (text.isEmpty() || parts.size() < 2)
        return result;
    if (parts.size() > 2) {
        result.kind = Recalculation::Ignored;
        return result;
    }
    result.kind = Recalculation::Shown;
    result.totalMB = parts.at(0).toDouble() / 1024.0;
    result.usedMB = parts.at(1).toDouble() / 1024.0;
    result.percent = percentage(result.usedMB, result.totalMB);
    return result;
}
