#include "monitor/scheduler/ScheduleNotificationSettings.h"

#include "common/foundation/ScheduleNotificationFiles.h"
#include "common/logging/ZPLogger.h"
#include "common/platform/PropertyList.h"
#include "monitor/scheduler/MonitorScheduleDates.h"

#include <QFileInfo>

#include <functional>

namespace ScheduleNotificationSettings {

namespace {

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
    int kind = ScheduleNotificationFiles::Online;
    if (item && item->scheduleType() == 1)
        kind = ScheduleNotificationFiles::Restore;
    else if (item && item->scheduleType() == 0 && item->backupType() >= 0 && item->backupType() <= 2)
        kind = item->backupType();
    else if (item)
        return std::nullopt;
    const ScheduleNotificationFiles::EmailKeys keys = ScheduleNotificationFiles::emailKeys(kind);
    return EmailKeys{keys.enabled, keys.addresses, keys.notifyMe};
}

std::optional<CutOffKeys> cutOffKeys(const QuarvelScheduleItem *item)
{
    const auto keys = ScheduleNotificationFiles::cutOffKeys(item ? item->backupType() : 0);
    if (!keys)
        return std::nullopt;
    return CutOffKeys{keys->enabled, keys->time};
}

QString notificationDetailsPath(const QString &account)
{
    return ScheduleNotificationFiles::notificationDetailsPath(account);
}

QString cutOffPath(const QString &account)
{
    return ScheduleNotificationFiles::cutOffPath(account);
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
    cutOff.time = cutOff.enabled && stored.isValid() ? stored.toLocalTime()
                                                     : MonitorScheduleDates::getDefault5AMDateValue(now);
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

std::optional<int> firstInvalidAddress(QString &field)
{
    return ScheduleNotificationFiles::firstInvalidAddress(field);
}

} // namespace ScheduleNotificationSettings
