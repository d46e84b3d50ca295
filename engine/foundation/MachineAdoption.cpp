#include "engine/foundation/MachineAdoption.h"

#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QString kKey = QStringLiteral("MachineAdoptStatus");
} // namespace

QString MachineAdoption::path(const QString &account)
{
    if (account.isEmpty() || account.contains(QLatin1Char('/')) || account == QLatin1String("..") ||
        account == QLatin1String("."))
        return {};
    const QString format = ZPLocalizedString(kKey);
    if (format == kKey)
        return {};
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(format, {account}));
}

bool MachineAdoption::isAdopted(const QString &account)
{
    const QString mark = path(account);
    return !mark.isEmpty() && QFileInfo::exists(mark);
}

bool MachineAdoption::mark(const QString &account)
{
    const QString mark = path(account);
    if (mark.isEmpty())
        return false;
    if (QFileInfo::exists(mark))
        return true;
    return SafeFile::replace(mark, PropertyList::toData(QVariantMap{{QStringLiteral("IsMachineAdopted"), QStringLiteral("YES")}}),
                             0600);
}

bool MachineAdoption::clear(const QString &account)
{
    const QString mark = path(account);
    if (mark.isEmpty())
        return false;
    return !QFileInfo::exists(mark) || QFile::remove(mark);
}

QVariantMap MachineAdoption::statusMessage(const QString &account)
{
    return {{QStringLiteral("type"), kKey},
            {QStringLiteral("data"),
             QVariantMap{{QStringLiteral("UserName"), account}, {QStringLiteral("IsMachineAdopted"), isAdopted(account)}}}};
}
