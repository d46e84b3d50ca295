#include "engine/remote/ConsoleLocalSettings.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/ScheduleNextRun.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleAdminLocks.h"
#include "engine/remote/ConsoleComputerName.h"
#include "engine/remote/ConsoleSettingsFollowUp.h"
#include "engine/remote/ConsoleSettingsItem.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>

namespace {

constexpr int kDeviceInfoPath = EngineCatalogueFile::DeviceInfoPath;
constexpr int kRootDeviceInfoPath = EngineCatalogueFile::RootDeviceInfoPath;

const QString kPartialKey = QStringLiteral("Partial File Exclusion");

QString text(const QVariantMap &item, const char *key)
{
    return item.value(QLatin1String(key)).toString();
}

bool has(const QVariantMap &item, const char *key)
{
    return item.contains(QLatin1String(key));
}

QString applicationName()
{
    return ZPUtilityBase::applicationName();
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

} // namespace

ConsoleLocalSettings::ConsoleLocalSettings(QString profile, QString account, AccountType type, bool realDedup)
    : mProfile(std::move(profile))
    , mAccount(std::move(account))
    , mType(type)
    , mRealDedup(realDedup)
    , mPaths(pathsFor(mProfile, mAccount))
{
}

ConsoleLocalSettings ConsoleLocalSettings::forSession(const QString &profile, const QString &account)
{
    return ConsoleLocalSettings(profile, account, UserDS::userDsObject()->typeOfUser(account),
                                ZPUtility::isRealDedupUser(account, profile));
}

ConsoleLocalSettings::Paths ConsoleLocalSettings::pathsFor(const QString &profile, const QString &account)
{
    using Services = QuarvelEngineRunnerServices;
    Paths paths;
    paths.general = GeneralSettingsStore::pathsForAccount(account);
    paths.general.settings = engine::EngineSupportFileManager::pathForAccountFile(
        account, profile, EngineCatalogueFile::ApplicationUserDefault);
    paths.general.verifySelection = Services::profilePath(QStringLiteral("EnumerationVerifySelectionSettings"), profile, {account});
    // The deduplication setting is the profile's own file.
    paths.general.deduplication = Services::profilePath(QStringLiteral("DeduplicationSettingFilePath"), profile, {account});
    paths.general.continuousProtection = Services::profilePath(QStringLiteral("CDPFilePath"), profile, {account});
    paths.bandwidth = Services::profilePath(QStringLiteral("ProfileDaemonPreferencePath"), profile, {});
    paths.home = Services::homeFolderForProfile(profile);
    return paths;
}

bool ConsoleLocalSettings::asUser(const std::function<bool()> &work) const
{
    return runWithProfileUserRights(mProfile, work);
}

void ConsoleLocalSettings::tellApplication(const QVariantMap &data, const QString &profile) const
{
    if (const auto services = RemoteEngineServices::installed())
        services->sendToProfile({{QStringLiteral("type"), QStringLiteral("RemoteManage")}, {QStringLiteral("data"), data}},
                                100, profile, mAccount, false);
}

// ---- The settings item ----

QVariant ConsoleLocalSettings::settingsItem(bool xml) const
{
    ConsoleSettingsItem::Local local;
    local.continuousProtection = ProfileFiles::readDictionary(mPaths.general.continuousProtection, mProfile);
    local.entry = ProfileFiles::readDictionary(mPaths.general.settings, mProfile).value(mAccount).toMap();
    const QVariantMap bandwidth = ProfileFiles::readDictionary(mPaths.bandwidth, mProfile);
    // An older file keeps the four keys at its top.
    local.bandwidth = bandwidth.contains(mAccount) ? bandwidth.value(mAccount).toMap() : bandwidth;
    local.deduplication = ProfileFiles::readDictionary(mPaths.general.deduplication, mProfile);
    local.computerName = UserDS::userDsObject()->currentMPCNameForUser(mAccount, mProfile);
    local.verifyText = verifyText();
    local.optimizeCpuDefault = ZPUtilityBase::optimizeCpuDefaultValue();
    local.isFolder = isFolder;
    const QString app = applicationName();
    local.reservedPartialNames = {app + QStringLiteral("Local"), app + QStringLiteral("forMac"),
                                  app + QStringLiteral("-Sync"), app + QStringLiteral(" Downloads"),
                                  QStringLiteral("Cloud-Drive"), QStringLiteral(".previous")};
    const auto kind = mType == AccountType::Plain ? ConsoleSettingsItem::Kind::Plain
                      : mRealDedup                ? ConsoleSettingsItem::Kind::RealDedup
                                                  : ConsoleSettingsItem::Kind::Other;
    const auto pairs = ConsoleSettingsItem::build(mAccount, local, kind);
    if (xml)
        return ConsoleSettingsItem::toXml(pairs);
    return ConsoleSettingsItem::toDictionary(pairs);
}

void ConsoleLocalSettings::applySettings(const QVariantMap &item) const
{
    const auto followUp = ConsoleSettingsFollowUp::installed();
    const GeneralSettingsStore settings = store();
    const QVariantMap who{{QStringLiteral("profileName"), mProfile}, {QStringLiteral("userName"), mAccount}};

    if (has(item, "chk_noti"))
        ConsoleAdminLocks(mProfile, mAccount).storeNotificationSwitch(item.value(QStringLiteral("chk_noti")));

    // The continuous-protection file is the profile's: read and written with the user's rights.
    std::optional<GeneralSettingsStore::ContinuousProtection> wanted;
    bool protectionChanged = false;
    asUser([&] {
        wanted = ConsoleSettingsItem::continuousProtection(item, settings.continuousProtection());
        protectionChanged = wanted && settings.saveContinuousProtection(*wanted);
        return true;
    });
    if (protectionChanged)
        followUp->continuousProtectionChanged(who);

    ConsoleSettingsItem::EntryChanges changes;
    asUser([&] {
        return settings.updateEntryOfExistingFile([&](QVariantMap &entry, bool hadEntry) {
            const QStringList defaults =
                hadEntry ? entry.value(QStringLiteral("User Profile Default Exclusion")).toMap().keys()
                         : ConsoleSettingsItem::defaultExclusionPaths(mPaths.home);
            changes = ConsoleSettingsItem::applyListsAndDelay(item, entry, hadEntry, defaults);
            bool changed = changes.hidden || changes.delay || has(item, "lst_fullexclude") || has(item, "lst_partexclude");
            if (hadEntry)
                changed = ConsoleSettingsItem::applyToEntry(item, entry) || changed;
            return changed || changes.exclusions;
        });
    });

    if (has(item, "verify_bkset"))
        applyVerifyText(text(item, "verify_bkset"));
    if (has(item, "chk_optcpu") && mRealDedup)
        updateOptimizeCpu(text(item, "chk_optcpu"));
    if (changes.monitor)
        followUp->monitorStartChanged(mAccount, mProfile);
    if (changes.exclusions || changes.hidden)
        afterExclusionChange(false);

    // The bandwidth entry of the account in the profile's own engine preference file.
    bool bandwidth = false;
    const QList<QPair<const char *, QString>> bandwidthKeys{{"slide_pcnotuse", QStringLiteral("BandwidthThrottleForIdleKey")},
                                                            {"slide_pcuse", QStringLiteral("BandwidthThrottleAutoPauseKey")},
                                                            {"slide_throttle", QStringLiteral("BandwidthThrottleKey")},
                                                            {"chk_autopause", QStringLiteral("EnableBandwidthThrottleKey")}};
    for (const auto &[itemKey, fileKey] : bandwidthKeys)
        bandwidth = bandwidth || has(item, itemKey);
    if (bandwidth) {
        asUser([&] {
            if (!QFileInfo::exists(mPaths.bandwidth))
                return false;
            const QuarvelScheduleFile::Lock lock(mPaths.bandwidth);
            const QVariant root = PropertyList::read(mPaths.bandwidth);
            // A file that holds no dictionary is not ours to replace.
            if (root.typeId() != QMetaType::QVariantMap)
                return false;
            QVariantMap file = root.toMap();
            QVariantMap entry = file.value(mAccount).toMap();
            for (const auto &[itemKey, fileKey] : bandwidthKeys)
                if (has(item, itemKey))
                    entry.insert(fileKey, item.value(QLatin1String(itemKey)));
            file.insert(mAccount, entry);
            return PropertyList::write(mPaths.bandwidth, file);
        });
        followUp->bandwidthChanged(who);
    }

    const QString computerName = text(item, "txt_mpc");
    // The name is stored here; accounts of the storage service with deduplication also tell it.
    if (!computerName.isEmpty() && ConsoleComputerName::updateMPClient(computerName, mAccount, mProfile) && isDedupAccount())
        followUp->computerNameChanged(computerName, mAccount, mProfile);
    if (text(item, "verify_now").toLongLong() != 0)
        followUp->enumerateNow(mAccount, mProfile);
    if (changes.delay) {
        QVariantMap details = changes.timerDetails;
        details.insert(who);
        followUp->backupTimerChanged(details);
        if (!details.value(QStringLiteral("StartBackupTimer")).toBool())
            tellApplication({{QStringLiteral("ChannelType"), QStringLiteral("Settings")},
                             {QStringLiteral("settingType"), QStringLiteral("newCDP")},
                             {QStringLiteral("profile"), mProfile},
                             {QStringLiteral("UserName"), mAccount}},
                            mProfile);
    }
}

void ConsoleLocalSettings::afterExclusionChange(bool fromPropagation) const
{
    const bool dedup = isDedupAccount();
    if (dedup)
        remoteTrace((fromPropagation ? QStringLiteral("Exclude change observed from propagation, Restarting "
                                                      "enumeration/backup for user:  %1 in profile: %2")
                                     : QStringLiteral("Exclude change observed from remote, Restarting "
                                                      "enumeration/backup for user:  %1 in profile: %2"))
                        .arg(mAccount, mProfile));
    ConsoleSettingsFollowUp::installed()->exclusionsChanged(
        {{QStringLiteral("Profile"), mProfile}, {QStringLiteral("UserName"), mAccount}}, dedup);
}

void ConsoleLocalSettings::updateOptimizeCpu(const QString &value) const
{
    const GeneralSettingsStore settings = store();
    bool changed = false;
    bool wanted = false;
    // The file is the user's: read and written with the user's rights.
    asUser([&] {
        const bool old = settings.deduplication().optimizeCpu;
        wanted = old;
        if (value == QLatin1String("1"))
            wanted = true;
        else if (value == QLatin1String("0"))
            wanted = false;
        changed = wanted != old;
        if (changed)
            settings.saveDeduplication(wanted);
        return true;
    });
    if (!changed)
        return;
    QVariantMap device = PropertyList::readDictionary(
        engine::EngineSupportFileManager::pathForAccountFile(mAccount, mProfile, kDeviceInfoPath));
    if (device.isEmpty())
        device = PropertyList::readDictionary(
            engine::EngineSupportFileManager::pathForAccountFile(mAccount, mProfile, kRootDeviceInfoPath));
    ConsoleSettingsFollowUp::installed()->deduplicationChanged({{QStringLiteral("Profile"), mProfile},
                                                                {QStringLiteral("UserName"), mAccount},
                                                                {QStringLiteral("Deduplication"), !wanted},
                                                                {QStringLiteral("DeviceId"), device.value(QStringLiteral("device_id")).toString()}});
}

// ---- Archive cleanup ----

QVariant ConsoleLocalSettings::cleanupItem(bool xml) const
{
    const QVariantMap entry = ProfileFiles::readDictionary(mPaths.general.settings, mProfile).value(mAccount).toMap();
    const QList<QPair<const char *, QString>> keys{{"arch_cleanup_checked", QStringLiteral("AutomaticSync")},
                                                   {"freq_days", QStringLiteral("mNumberOfDays")},
                                                   {"freq_percent", QStringLiteral("mPercentageOfFiles")}};
    if (xml) {
        QString element = QStringLiteral("<item");
        for (const auto &[itemKey, fileKey] : keys)
            element += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(itemKey)).arg(entry.value(fileKey).toLongLong());
        return element + QStringLiteral("/>");
    }
    QVariantMap item;
    for (const auto &[itemKey, fileKey] : keys) {
        if (!entry.contains(fileKey))
            break;
        item.insert(QLatin1String(itemKey), entry.value(fileKey));
    }
    return item;
}

void ConsoleLocalSettings::applyCleanup(const QVariantMap &item) const
{
    asUser([&] {
        return store().updateEntryOfExistingFile([&](QVariantMap &entry, bool) {
            if (has(item, "arch_cleanup_checked")) {
                const QVariant value = item.value(QStringLiteral("arch_cleanup_checked"));
                const QString word = value.toString().trimmed().toLower();
                const bool on = value.typeId() == QMetaType::QString
                                    ? (word == QLatin1String("1") || word == QLatin1String("true") || word == QLatin1String("yes"))
                                    : value.toLongLong() != 0;
                entry.insert(QStringLiteral("AutomaticSync"), on);
            }
            for (const auto &[itemKey, fileKey] : {QPair<const char *, const char *>{"freq_days", "mNumberOfDays"},
                                                   QPair<const char *, const char *>{"freq_percent", "mPercentageOfFiles"}})
                if (has(item, itemKey) && item.value(QLatin1String(itemKey)).toLongLong() != -1)
                    entry.insert(QLatin1String(fileKey), item.value(QLatin1String(itemKey)).toLongLong());
            return true;
        });
    });
    // The windowed application of this profile only: another user's application is not told.
    tellApplication({{QStringLiteral("ChannelType"), QStringLiteral("archivecleanup")},
                     {QStringLiteral("profile"), mProfile},
                     {QStringLiteral("UserName"), mAccount}},
                    mProfile);
}

// ---- Verify-backup-set setting ----

QString ConsoleLocalSettings::verifyText() const
{
    const QVariantMap entry =
        ProfileFiles::readDictionary(mPaths.general.verifySelection, mProfile).value(mAccount).toMap();
    if (entry.isEmpty())
        return QStringLiteral("02:") + mNow().toLocalTime().toString(QStringLiteral("HH:mm"));
    QString count = entry.value(QStringLiteral("VerifySelection")).toString();
    if (count.size() == 1)
        count.prepend(QLatin1Char('0'));
    const QDateTime time = entry.value(QStringLiteral("EnumerationTime")).toDateTime().toLocalTime();
    // An hourly setting keeps its "00" days field, so that the console reads it back as hourly.
    if (entry.value(QStringLiteral("EnumerationFrequency")).toString() == QLatin1String("Hours"))
        return QStringLiteral("00:") + count + QLatin1Char(':') + time.toString(QStringLiteral("mm"));
    return count + QLatin1Char(':') + time.toString(QStringLiteral("HH:mm"));
}

bool ConsoleLocalSettings::applyVerifyText(const QString &text) const
{
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() != 3)
        return false;
    GeneralSettingsStore::VerifySchedule schedule;
    const bool hourly = fields[0] == QLatin1String("00");
    schedule.frequency = hourly ? QStringLiteral("Hours") : QStringLiteral("Days");
    schedule.days = QString::number((hourly ? fields[1] : fields[0]).toLongLong());
    const QDateTime now = mNow();
    schedule.time = ScheduleNextRun::dayShowingTimeOfDay(now.toLocalTime().date(),
                                                         QTime(fields[1].toInt(), fields[2].toInt(), 0));
    if (!schedule.time.isValid()) {
        remoteTrace(QStringLiteral("Verify backupset setting of user %1 profile %2 has no valid time").arg(mAccount, mProfile));
        return false;
    }
    bool written = false;
    asUser([&] {
        written = store().saveVerifyScheduleWithFrequency(schedule, now);
        return written;
    });
    return written;
}

// ---- Partial exclusions ----

QStringList ConsoleLocalSettings::defaultPartialExclusions() const
{
    const QString app = applicationName();
    return {app + QStringLiteral("Local"),  app + QStringLiteral("forMac"),  app + QStringLiteral("-Sync"),
            app + QStringLiteral(" Downloads"), QStringLiteral("Backups.backupdb"), QStringLiteral("Cloud-Drive"),
            QStringLiteral(".previous")};
}

void ConsoleLocalSettings::applyPartialExclusions(const QString &text) const
{
    QString lines = text;
    lines.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    lines.remove(QLatin1Char('\\'));
    const QStringList defaults = defaultPartialExclusions();
    bool changed = false;
    asUser([&] {
        return store().updateEntryOfExistingFile([&](QVariantMap &entry, bool) {
            const QVariantMap stored = entry.value(kPartialKey).toMap();
            QVariantMap names;
            for (const QString &line : lines.split(QLatin1Char('\n'))) {
                QString clean = line;
                if (clean.endsWith(QLatin1Char('\r')))
                    clean.chop(1);
                if (clean.size() < 2)
                    continue;
                const QChar flag = clean.back();
                if (flag == QLatin1Char('1') || flag == QLatin1Char('0'))
                    names.insert(clean.chopped(1), flag == QLatin1Char('1'));
            }
            for (const QString &name : defaults)
                if (stored.contains(name))
                    names.insert(name, stored.value(name));
            changed = names != stored;
            entry.insert(kPartialKey, names);
            return true;
        });
    });
    if (changed)
        afterExclusionChange(true);
}
