#include "engine/shell/ControllerAccountFlags.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileThrottleFiles.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/scheduler/ScheduleReports.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace ControllerAccountFlags {

bool isMagicFileExists(const QString &profile)
{
    const QString value = ZPLocalizedString(QStringLiteral("MagicFile"));
    if (value.isEmpty() || (value.startsWith(QLatin1Char('~')) && profile.isEmpty()))
        return false;
    return QFileInfo::exists(QDir::cleanPath(SystemLocations::expandTildeForProfile(value, profile)));
}

bool isW2Account(const QString &account, const QString &profile)
{
    if (account.isEmpty() || profile.isEmpty())
        return false;
    const QString path = QDir::cleanPath(SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), profile));
    return ProfileFiles::readDictionary(path, profile).value(account).toString().startsWith(QLatin1String("www."));
}

void PlanFlags::isBusinessUser(const QString &account)
{
    business = false;
    switch (ScheduleReports::isBusinessUser(account)) {
    case 1:
        business = true;
        break;
    case 2:
        personal = true;
        break;
    default:
        break;
    }
}

void PlanFlags::setIsBusinessUser(const QString &plan)
{
    business = false;
    if (plan == QLatin1String("Business"))
        business = true;
    else if (plan == QLatin1String("Personal"))
        personal = true;
}

std::pair<QString, QString> bandwidthFileArguments(const QString &profile, const QString &account)
{
    const ProfileThrottleFiles::Paths files = ProfileThrottleFiles::paths(profile, account);
    if (files.isEmpty())
        return {};
    return {QStringLiteral("--bw-file=%1").arg(files.first),
            QStringLiteral("--bw-file=%1").arg(files.second)};
}

namespace Quota {

bool totalCheckNeeded(double totalMiB, double usedMiB)
{
    return std::llround(totalMiB - std::max(usedMiB, 0.0)) <= 10;
}

std::optional<std::pair<double, double>> recalculationFields(const QString &reply)
{
    if (reply.contains(QLatin1String("HTML")))
        return std::nullopt;
    QString text = reply.section(QLatin1Char(' '), 0, 0);
    text = text.section(QLatin1Char('\t'), 0, 0);
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return std::nullopt;
    bool firstOk = false;
    bool secondOk = false;
    const double first = parts.at(0).trimmed().toDouble(&firstOk);
    const double second = parts.at(1).trimmed().toDouble(&secondOk);
    if (!firstOk || !secondOk)
        return std::nullopt;
    return std::make_pair(first, second);
}

std::optional<QStringList> sisterAccountFields(const QString &reply)
{
    const QStringList fields = reply.trimmed().split(QLatin1Char(':'));
    if (fields.size() < 4 || fields.first() != QLatin1String("zephane"))
        return std::nullopt;
    return QStringList{fields.at(1), fields.at(2), fields.at(3), fields.value(4)};
}

} // namespace Quota

} // namespace ControllerAccountFlags
