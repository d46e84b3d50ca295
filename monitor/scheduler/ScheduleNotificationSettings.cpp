#include "scheduler/ScheduleNotificationSettings.h"

#include "logging/ZPLogger.h"
#include "platform/PropertyList.h"
#include "platform/StandardPath.h"
#include "platform/StringFormat.h"
#include "platform/ZPLocalizedString.h"
#include "scheduler/MonitorScheduleDates.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <functional>

namespace ScheduleNotificationSettings {

namespace {

QString accountFile(const char *key, const QString &account)
{
    return StandardPath::standardize(StringFormat::format(ZPLocalizedString(QLatin1String(key)), {account}));
}

bool update(const QString &path, const std::function<void(QVariantMap &)> &change)
{
    QVariantMap values = PropertyList::readDictionary(path);
    change(values);
    QString error;
    if (PropertyList::write(path, values, PropertyList::Format::Xml, &error))
        return true;
    ZPLogger::logMonitorTrace(QStringLiteral("Could not write %1: %2").arg(path, error));
    return false;
}

} // namespace

std::optional<EmailKeys> emailKeys(const QuarvelScheduleItem *item)
{
    if (!item || (item->scheduleType() == 0 && item->backupType() == 0))
        return EmailKeys{QStringLiteral("emailEnableState"), QStringLiteral("emailIDs"), QStringLiteral("notifyMe")};
    if (item->scheduleType() == 1)
        return EmailKeys{QStringLiteral("emailEnableStateOfRestore"), QStringLiteral("emailIDsOfRestore"),
                         QStringLiteral("notifyMeOfRestore")};
    if (item->scheduleType() == 0 && item->backupType() == 1)
        return EmailKeys{QStringLiteral("emailEnableStateOfLocal"), QStringLiteral("emailIDsOfLocal"),
                         QStringLiteral("notifyMeOfLocal")};
    if (item->scheduleType() == 0 && item->backupType() == 2)
        return EmailKeys{QStringLiteral("emailEnableStateOfNetworkDrive"), QStringLiteral("emailIDsOfNetworkDrive"),
                         QStringLiteral("notifyMeOfNetworkDrive")};
    return std::nullopt;
}

std::optional<CutOffKeys> cutOffKeys(const QuarvelScheduleItem *item)
{
    switch (item ? item->backupType() : 0) {
    case 0:
        return CutOffKeys{QStringLiteral("EnableCutoffTimeKey"), QStringLiteral("CutoffTimeKey")};
    case 1:
        return CutOffKeys{QStringLiteral("LocalEnableCutoffTimeKey"), QStringLiteral("LocalCutoffTimeKey")};
    case 2:
        return CutOffKeys{QStringLiteral("NetworkDriveEnableCutoffTimeKey"),
                          QStringLiteral("NetworkDriveCutoffTimeKey")};
    default:
        return std::nullopt;
    }
}

QString notificationDetailsPath(const QString &account)
{
    return accountFile("NotificationDetailsFilePath", account);
}

QString cutOffPath(const QString &account)
{
    return accountFile("NotificationDetailsRootFilePath", account);
}

std::optional<Email> readEmail(const QString &account, const QuarvelScheduleItem *item)
{
    const auto keys = emailKeys(item);
    const QVariantMap values = PropertyList::readDictionary(notificationDetailsPath(account));
    if (!keys || values.isEmpty())
        return std::nullopt;
    Email email;
    email.enabled = values.value(keys->enabled).toInt() != 0;
    email.addresses = values.value(keys->addresses).toString();
    email.notifyMe = values.value(keys->notifyMe).toLongLong();
    return email;
}

bool writeEmail(const QString &account, const QuarvelScheduleItem *item, const Email &email)
{
    const auto keys = emailKeys(item);
    return update(notificationDetailsPath(account), [&](QVariantMap &values) {
        if (!keys)
            return;
        values.insert(keys->enabled, email.enabled ? 1 : 0);
        values.insert(keys->addresses, email.addresses);
        values.insert(keys->notifyMe, email.notifyMe);
    });
}

std::optional<CutOff> readCutOff(const QString &account, const QuarvelScheduleItem *item, const QDateTime &now)
{
    const auto keys = cutOffKeys(item);
    const QString path = cutOffPath(account);
    if (!keys || !QFileInfo::exists(path))
        return std::nullopt;
    const QVariantMap values = PropertyList::readDictionary(path);
    CutOff cutOff;
    cutOff.enabled = values.value(keys->enabled).toBool();
    const QDateTime stored = values.value(keys->time).toDateTime();
    cutOff.time = cutOff.enabled && stored.isValid() ? stored : MonitorScheduleDates::getDefault5AMDateValue(now);
    return cutOff;
}

bool writeCutOff(const QString &account, const QuarvelScheduleItem *item, const CutOff &cutOff)
{
    const auto keys = cutOffKeys(item);
    if (!keys)
        return false;
    return update(cutOffPath(account), [&](QVariantMap &values) {
        values.insert(keys->enabled, cutOff.enabled);
        values.insert(keys->time, cutOff.time);
    });
}

bool isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z0-9]{2,64}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

std::optional<int> firstInvalidAddress(QString &field)
{
    field.replace(QLatin1Char(';'), QLatin1Char(','));
    const QStringList parts = field.split(QLatin1Char(','));
    for (int i = 0; i < parts.size(); ++i) {
        QString part = parts.at(i);
        qsizetype start = 0;
        while (start < part.size() && (part.at(start) == QLatin1Char(' ') || part.at(start) == QLatin1Char('\t')))
            ++start;
        if (!isValidEmail(part.mid(start)))
            return i;
    }
    return std::nullopt;
}

} // namespace ScheduleNotificationSettings
