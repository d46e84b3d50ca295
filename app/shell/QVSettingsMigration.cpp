#include "app/shell/QVSettingsMigration.h"

#include "common/account/QVSupportFileManager.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QStringList kMigratedKeys = {QStringLiteral("AutoUpdate"),
                                   QStringLiteral("BackupFailTextFieldValue"),
                                   QStringLiteral("MonochromeMenuIcon"),
                                   QStringLiteral("PowerAfterScheduledJob "),
                                   QStringLiteral("ScheduleBackupFailAlert"),
                                   QStringLiteral("ShowHiddenFilesKey "),
                                   QStringLiteral("SleepWakeupModeKey"),
                                   QStringLiteral("launchOnStartup")};
const QString kMonochrome = QStringLiteral("MonochromeMenuIcon");

QString configured(const QString &key, const QString &account = {})
{
    const QString value = ZPLocalizedString(key);
    return StandardPath::standardize(account.isNull() ? value : StringFormat::format(value, {account}));
}

void write(const QString &path, const QVariant &value)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    PropertyList::write(path, value);
}

void addBatteryValues(QVariantMap &entry, const QString &account)
{
    const QVariantMap battery =
        PropertyList::readDictionary(configured(QStringLiteral("BatteryStatusDetails")));
    const QVariantMap source =
        battery.value(account).typeId() == QMetaType::QVariantMap ? battery.value(account).toMap() : battery;
    const QVariant percent = source.value(QStringLiteral("batteryPercent"));
    const QVariant status = source.value(QStringLiteral("batteryButtonStatus"));
    entry.insert(QStringLiteral("batteryPercent"), percent.isValid() ? percent.toInt() : 20);
    entry.insert(QStringLiteral("batteryButtonStatus"), status.isValid() ? status.toInt() : 0);
}

// The time of a cut-off pair from the monitor's older entry, or the default 5 a.m.
void addCutoff(QVariantMap &root, const QVariantMap &old, const QString &enableKey, const QString &timeKey)
{
    if (old.contains(enableKey)) {
        root.insert(enableKey, old.value(enableKey));
        const QVariant time = old.value(timeKey);
        root.insert(timeKey, time.isValid() ? time : QVariant(ZPUtilityBase::getDefault5AMDateValue()));
    } else {
        root.insert(enableKey, false);
        root.insert(timeKey, ZPUtilityBase::getDefault5AMDateValue());
    }
}
} // namespace

QString QVSettingsMigration::lastSignedInAccount()
{
    const QString path = QVSupportFileManager::idFileManager()->pathForApplicationFile(
        ApplicationFile::LastUserLoginDetailsFilePath);
    if (!QFileInfo::exists(path))
        return {};
    const QVariantMap details = PropertyList::readDictionary(path);
    const QString name = details.value(QStringLiteral("QuarvelUsername")).toString();
    return name.isEmpty() ? details.value(QStringLiteral("Username")).toString() : name;
}

void QVSettingsMigration::checkOverInstalationForVerifySelection(const QString &account)
{
    const QString path = configured(QStringLiteral("EnumerationVerifySelectionSettings"), account);
    if (account.isEmpty() || !QFileInfo::exists(path))
        return;
    QVariantMap settings = PropertyList::readDictionary(path);
    const QVariantMap old = settings.value(account).toMap();
    const int verify = old.value(QStringLiteral("VerifySelection")).toInt();
    const bool hours = old.value(QStringLiteral("EnumerationFrequency")).toString() == QLatin1String("Hours");
    QVariantMap entry;
    entry.insert(QStringLiteral("VerifySelection"), verify <= 0 || (verify >= 3 && hours)
                                                        ? QStringLiteral("1")
                                                        : old.value(QStringLiteral("VerifySelection")));
    entry.insert(QStringLiteral("EnumerationFrequency"), QStringLiteral("Days"));
    for (const char *key : {"EnumerationTime", "LastEnumeratedTime"})
        if (old.contains(QLatin1String(key)))
            entry.insert(QLatin1String(key), old.value(QLatin1String(key)));
    settings.insert(account, entry);
    write(path, settings);
}

void QVSettingsMigration::bringIntoAccountForm(const QString &account, const QVariantMap &userDefaults)
{
    const QString settingsPath = configured(QStringLiteral("AppDefaultSettings"));
    const QVariantMap monitor =
        PropertyList::readDictionary(configured(QStringLiteral("MonitorPreferenceFile")));
    const bool known = !account.isEmpty();
    if (QFileInfo::exists(settingsPath)) {
        QVariantMap settings = PropertyList::readDictionary(settingsPath);
        QVariantMap entry = known ? settings.value(account).toMap() : QVariantMap();
        if (settings.contains(kMonochrome) && !entry.contains(kMonochrome)) {
            for (const QString &key : kMigratedKeys)
                if (settings.contains(key))
                    entry.insert(key, settings.value(key));
            addBatteryValues(entry, account);
            if (known) {
                settings.insert(account, entry);
                write(settingsPath, settings);
            }
        } else if (known && !entry.contains(QStringLiteral("batteryButtonStatus"))) {
            addBatteryValues(entry, account);
            settings.insert(account, entry);
            write(settingsPath, settings);
        }
    } else {
        const QVariantMap source = userDefaults.contains(kMonochrome) ? userDefaults
                                   : monitor.contains(kMonochrome)    ? monitor
                                                                      : userDefaults;
        QVariantMap entry;
        for (const QString &key : kMigratedKeys)
            if (source.contains(key))
                entry.insert(key, source.value(key));
        if (known && source.contains(account))
            entry.insert(account, source.value(account));
        write(settingsPath, known ? QVariantMap{{account, entry}} : QVariantMap());
    }

    const QVariantMap old = monitor.value(account).toMap();
    const QString notifications = configured(QStringLiteral("NotificationDetailsFilePath"), account);
    if (known && QFileInfo::exists(notifications)) {
        QVariantMap details = PropertyList::readDictionary(notifications);
        if (!details.contains(QStringLiteral("startMissedJobState"))) {
            const QVariant missed = old.value(QStringLiteral("LocalstartMissedScheduleBackupKey"));
            details.insert(QStringLiteral("startMissedJobState"), missed.isValid() ? missed : QVariant(true));
            write(notifications, details);
        }
    }
    const QString rootNotifications = configured(QStringLiteral("NotificationDetailsRootFilePath"), account);
    if (known && !QFileInfo::exists(rootNotifications)) {
        QVariantMap root;
        addCutoff(root, old, QStringLiteral("LocalEnableCutoffTimeKey"),
                  QStringLiteral("LocalCutoffTimeKey"));
        addCutoff(root, old, QStringLiteral("EnableCutoffTimeKey"), QStringLiteral("CutoffTimeKey"));
        write(rootNotifications, root);
    }
}
