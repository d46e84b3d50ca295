#include "common/foundation/GeneralSettingsStore.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/ScheduleNextRun.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

namespace {
const QString kEnabled = QStringLiteral("Enabled");
const QString kFrequency = QStringLiteral("Frequency");
const QString kUsername = QStringLiteral("Username");
const QString kOptimizeCpu = QStringLiteral("OptimizeCpu");
const QString kDeduplicationEnabled = QStringLiteral("deduplicationEnabled");
const QString kStartBackupTimer = QStringLiteral("StartBackupTimer");
const QString kLastEnumerated = QStringLiteral("LastEnumeratedTime");

QString configured(const QString &key, const QString &account = {})
{
    const QString value = ZPLocalizedString(key);
    return StandardPath::standardize(account.isNull() ? value : StringFormat::format(value, {account}));
}

bool flag(const QVariantMap &entry, const QString &key, bool absent)
{
    const QVariant value = entry.value(key);
    return value.isValid() ? value.toBool() : absent;
}

qint64 number(const QVariantMap &entry, const QString &key, qint64 absent)
{
    const QVariant value = entry.value(key);
    return value.isValid() ? value.toLongLong() : absent;
}

bool writeWhole(const QString &path, const QVariantMap &root)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PropertyList::write(path, root);
}

// Read, change and write one file under its side lock; `change` answers whether to write.
bool update(const QString &path, const std::function<bool(QVariantMap &)> &change)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A folder where this user may not make the side lock (a machine-wide account folder) still
    // gets the change: the re-read right before the write keeps the window small.
    const QuarvelScheduleFile::Lock lock(path);
    QVariantMap root = PropertyList::readDictionary(path);
    if (!change(root))
        return false;
    return writeWhole(path, root);
}

int frequencyOf(const QString &text)
{
    for (int minutes : {10, 30, 60})
        if (text == QString::number(minutes))
            return minutes;
    return 1;
}

QDateTime toSecond(const QDateTime &time)
{
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch());
}
} // namespace

GeneralSettingsStore::GeneralSettingsStore(Paths paths, QString account)
    : mAccount(std::move(account)), mPaths(std::move(paths))
{
}

GeneralSettingsStore::Paths GeneralSettingsStore::pathsForAccount(const QString &account)
{
    return {configured(QStringLiteral("AppDefaultSettings")),
            configured(QStringLiteral("DeduplicationSettingFilePath"), account),
            configured(QStringLiteral("EnumerationVerifySelectionSettings"), account),
            configured(QStringLiteral("CDPFilePath"), account)};
}

GeneralSettingsStore::Loaded GeneralSettingsStore::load() const
{
    Loaded loaded;
    const QVariantMap root = PropertyList::readDictionary(mPaths.settings);
    const QVariantMap entry = root.value(mAccount).toMap();
    Values &v = loaded.values;
    v.sleepWakeup = flag(entry, QStringLiteral("SleepWakeupModeKey"), true);
    v.powerAfterScheduledJob = flag(entry, kPowerAfterScheduledJob, false);
    v.scheduleBackupFailAlert = flag(entry, QStringLiteral("ScheduleBackupFailAlert"), true);
    const qint64 days = number(entry, QStringLiteral("BackupFailTextFieldValue"), 2);
    v.backupFailDays = days > 0 ? days : 2;
    v.autoUpdate = flag(entry, QStringLiteral("AutoUpdate"), true);
    v.launchOnStartup = flag(entry, QStringLiteral("launchOnStartup"), true);
    v.monochromeMenuIcon = flag(entry, QStringLiteral("MonochromeMenuIcon"), false);
    v.showHiddenFiles = flag(entry, kShowHiddenFiles, false);
    v.uploadMultipleFileChunks = flag(entry, QStringLiteral("UploadMultipleFileChunksKey"), true);
    v.notifySpecialFailureState = flag(entry, QStringLiteral("NotifySpecialFailureState"), true);
    v.batteryButtonStatus = number(entry, QStringLiteral("batteryButtonStatus"), 0) != 0;
    v.batteryPercent = number(entry, QStringLiteral("batteryPercent"), 20);

    // Older versions kept the two percentages at the top of the file: they move into the entry
    // with the next save, and leave the top at once.
    QStringList moved;
    auto percentage = [&](const QString &key, const QString &trace) -> qint64 {
        if (entry.contains(key))
            return entry.value(key).toLongLong();
        if (!root.contains(key))
            return 5;
        moved.append(key);
        loaded.traces.append(trace);
        return root.value(key).toLongLong();
    };
    v.notifyFailure =
        percentage(QStringLiteral("NotifyFaiulreValue"),
                   QStringLiteral("------ 1... Writing deduplication value indefault --------"));
    v.notifySpecialFailureValue = static_cast<qint32>(
        percentage(QStringLiteral("NotifySpecialFailureValue"),
                   QStringLiteral("------ 2... Writing deduplication value indefault --------")));
    if (!moved.isEmpty())
        update(mPaths.settings, [&](QVariantMap &current) {
            for (const QString &key : std::as_const(moved))
                current.remove(key);
            return true;
        });

    if (entry.contains(kStartBackupTimer)) {
        loaded.startBackupTimer = entry.value(kStartBackupTimer).toBool();
        if (loaded.startBackupTimer)
            clearStartBackupTimer();
    }
    return loaded;
}

bool GeneralSettingsStore::save(const Values &v) const
{
    if (mAccount.isEmpty())
        return false;
    return update(mPaths.settings, [&](QVariantMap &root) {
        QVariantMap entry = root.value(mAccount).toMap();
        entry.insert(kShowHiddenFiles, v.showHiddenFiles);
        entry.insert(QStringLiteral("UploadMultipleFileChunksKey"), v.uploadMultipleFileChunks);
        entry.insert(kPowerAfterScheduledJob, v.powerAfterScheduledJob);
        entry.insert(QStringLiteral("SleepWakeupModeKey"), v.sleepWakeup);
        entry.insert(QStringLiteral("ScheduleBackupFailAlert"), v.scheduleBackupFailAlert);
        entry.insert(QStringLiteral("NotifySpecialFailureState"), v.notifySpecialFailureState);
        entry.insert(QStringLiteral("BackupFailTextFieldValue"), v.backupFailDays);
        entry.insert(QStringLiteral("NotifyFaiulreValue"), v.notifyFailure);
        entry.insert(QStringLiteral("NotifySpecialFailureValue"), v.notifySpecialFailureValue);
        entry.insert(QStringLiteral("batteryButtonStatus"), v.batteryButtonStatus ? 1 : 0);
        entry.insert(QStringLiteral("batteryPercent"), v.batteryPercent);
        // The monitor reads these three as integers.
        entry.insert(QStringLiteral("MonochromeMenuIcon"), v.monochromeMenuIcon ? 1 : 0);
        entry.insert(QStringLiteral("launchOnStartup"), v.launchOnStartup ? 1 : 0);
        entry.insert(QStringLiteral("AutoUpdate"), v.autoUpdate ? 1 : 0);
        root.insert(mAccount, entry);
        return true;
    });
}

bool GeneralSettingsStore::updateEntryOfExistingFile(
    const std::function<bool(QVariantMap &entry, bool hadEntry)> &change) const
{
    if (mAccount.isEmpty() || !QFileInfo::exists(mPaths.settings))
        return false;
    return update(mPaths.settings, [&](QVariantMap &root) {
        const bool had = root.contains(mAccount);
        QVariantMap entry = root.value(mAccount).toMap();
        if (!change(entry, had))
            return false;
        root.insert(mAccount, entry);
        return true;
    });
}

bool GeneralSettingsStore::clearStartBackupTimer() const
{
    return update(mPaths.settings, [&](QVariantMap &root) {
        QVariantMap entry = root.value(mAccount).toMap();
        if (entry.contains(kStartBackupTimer))
            entry.insert(kStartBackupTimer, false);
        root.insert(mAccount, entry);
        return true;
    });
}

GeneralSettingsStore::ContinuousProtection GeneralSettingsStore::continuousProtection() const
{
    const QVariantMap file = PropertyList::readDictionary(mPaths.continuousProtection);
    ContinuousProtection setting;
    if (file.value(kEnabled).toString() == QLatin1String("1") &&
        file.value(kUsername).toString() == mAccount) {
        setting.enabled = true;
        setting.frequency = frequencyOf(file.value(kFrequency).toString());
    }
    return setting;
}

bool GeneralSettingsStore::saveContinuousProtection(const ContinuousProtection &setting) const
{
    bool changed = false;
    update(mPaths.continuousProtection, [&](QVariantMap &file) {
        const int oldEnabled = file.value(kEnabled).toInt();
        const QVariant oldFrequency = file.value(kFrequency);
        if (setting.enabled) {
            file.insert(kEnabled, QStringLiteral("1"));
            file.insert(kFrequency, QString::number(frequencyOf(QString::number(setting.frequency))));
        } else {
            file.insert(kEnabled, QStringLiteral("0"));
        }
        file.insert(kUsername, mAccount);
        changed = (oldEnabled != 0) != setting.enabled ||
                  (oldFrequency.isValid() && oldFrequency.toString() != file.value(kFrequency).toString());
        return true;
    });
    return changed;
}

GeneralSettingsStore::Deduplication GeneralSettingsStore::deduplication() const
{
    Deduplication d;
    d.exists = QFileInfo::exists(mPaths.deduplication);
    const QVariantMap file = PropertyList::readDictionary(mPaths.deduplication);
    d.optimizeCpuStored = file.contains(kOptimizeCpu);
    d.optimizeCpu = file.value(kOptimizeCpu).toBool();
    d.deduplicationEnabled =
        !file.contains(kDeduplicationEnabled) || file.value(kDeduplicationEnabled).toInt() == 1;
    return d;
}

bool GeneralSettingsStore::saveDeduplication(bool optimizeCpu) const
{
    if (!QFileInfo::exists(mPaths.deduplication))
        return false;
    return update(mPaths.deduplication, [&](QVariantMap &file) {
        file.insert(kOptimizeCpu, optimizeCpu);
        file.insert(kDeduplicationEnabled, !optimizeCpu);
        return true;
    });
}

bool GeneralSettingsStore::saveOptimizeCpuOnly(bool optimizeCpu) const
{
    if (!QFileInfo::exists(mPaths.deduplication))
        return false;
    return update(mPaths.deduplication, [&](QVariantMap &file) {
        if (file.contains(kOptimizeCpu))
            return false;
        file.insert(kOptimizeCpu, optimizeCpu);
        return true;
    });
}

std::optional<GeneralSettingsStore::VerifySchedule> GeneralSettingsStore::verifySchedule() const
{
    const QVariantMap file = PropertyList::readDictionary(mPaths.verifySelection);
    if (!file.contains(mAccount))
        return std::nullopt;
    const QVariantMap entry = file.value(mAccount).toMap();
    VerifySchedule schedule;
    schedule.days = entry.value(QStringLiteral("VerifySelection")).toString();
    schedule.frequency = entry.value(QStringLiteral("EnumerationFrequency")).toString();
    // The file gives it back in UTC: the time of day is the user's.
    schedule.time = entry.value(QStringLiteral("EnumerationTime")).toDateTime().toLocalTime();
    return schedule;
}

bool GeneralSettingsStore::writeDefaultVerifySchedule(const QDateTime &now) const
{
    const QDateTime second = toSecond(now);
    const QVariantMap entry{{QStringLiteral("VerifySelection"), QStringLiteral("1")},
                            {QStringLiteral("EnumerationFrequency"), QStringLiteral("Days")},
                            {QStringLiteral("EnumerationTime"), second},
                            {kLastEnumerated, second}};
    return update(mPaths.verifySelection, [&](QVariantMap &file) {
        file = QVariantMap{{mAccount, entry}};
        return true;
    });
}

bool GeneralSettingsStore::repairVerifySchedule(const QDateTime &now) const
{
    bool repaired = false;
    update(mPaths.verifySelection, [&](QVariantMap &file) {
        if (!file.contains(mAccount))
            return false;
        QVariantMap entry = file.value(mAccount).toMap();
        const auto fill = [&](const QString &key, const QVariant &value) {
            if (!entry.contains(key)) {
                entry.insert(key, value);
                repaired = true;
            }
        };
        fill(QStringLiteral("VerifySelection"), QStringLiteral("1"));
        fill(QStringLiteral("EnumerationFrequency"), QStringLiteral("Days"));
        if (!entry.contains(QStringLiteral("EnumerationTime")) || !entry.contains(kLastEnumerated)) {
            entry.insert(QStringLiteral("EnumerationTime"), toSecond(now));
            entry.insert(kLastEnumerated, toSecond(now));
            repaired = true;
        }
        if (!repaired)
            return false;
        file = QVariantMap{{mAccount, entry}};
        return true;
    });
    return repaired;
}

bool GeneralSettingsStore::saveVerifySchedule(const VerifySchedule &schedule, const QDateTime &now) const
{
    const QDateTime local = now.toLocalTime();
    const QDateTime time =
        toSecond(ScheduleNextRun::dayShowingTimeOfDay(local.date(), schedule.time.toLocalTime().time()));
    QVariantMap entry{{QStringLiteral("VerifySelection"), schedule.days},
                      {QStringLiteral("EnumerationTime"), time}};
    if (schedule.frequency == QLatin1String("Days"))
        entry.insert(QStringLiteral("EnumerationFrequency"), schedule.frequency);
    return update(mPaths.verifySelection, [&](QVariantMap &file) {
        QVariantMap stored = file.value(mAccount).toMap();
        stored.remove(kLastEnumerated);
        if (stored == entry)
            return false;
        entry.insert(kLastEnumerated, toSecond(now));
        file.insert(mAccount, entry);
        return true;
    });
}

bool GeneralSettingsStore::saveVerifyScheduleWithFrequency(const VerifySchedule &schedule, const QDateTime &now) const
{
    const QDateTime local = now.toLocalTime();
    const QDateTime time =
        toSecond(ScheduleNextRun::dayShowingTimeOfDay(local.date(), schedule.time.toLocalTime().time()));
    QVariantMap entry{{QStringLiteral("VerifySelection"), schedule.days},
                      {QStringLiteral("EnumerationFrequency"), schedule.frequency},
                      {QStringLiteral("EnumerationTime"), time}};
    return update(mPaths.verifySelection, [&](QVariantMap &file) {
        QVariantMap stored = file.value(mAccount).toMap();
        stored.remove(kLastEnumerated);
        if (stored == entry)
            return false;
        entry.insert(kLastEnumerated, toSecond(now));
        file.insert(mAccount, entry);
        return true;
    });
}

GeneralSettingsStore::Cleanup GeneralSettingsStore::cleanup() const
{
    const QVariantMap entry = PropertyList::readDictionary(mPaths.settings).value(mAccount).toMap();
    Cleanup values;
    values.automatic = entry.value(QStringLiteral("AutomaticSync")).toBool();
    const auto stored = [&](const char *key, qint64 fallback) {
        const qint64 value = entry.value(QString::fromLatin1(key)).toLongLong();
        return value == 0 ? fallback : value;
    };
    values.days = stored("mNumberOfDays", 30);
    values.percentage = stored("mPercentageOfFiles", 5);
    values.totalPercentage = stored("mTotalPercentageOfFiles", 100);
    return values;
}

bool GeneralSettingsStore::saveCleanup(const Cleanup &cleanup) const
{
    if (mAccount.isEmpty() || !QFileInfo::exists(mPaths.settings))
        return false;
    return update(mPaths.settings, [&](QVariantMap &root) {
        QVariantMap entry = root.value(mAccount).toMap();
        entry.insert(QStringLiteral("AutomaticSync"), cleanup.automatic);
        entry.insert(QStringLiteral("mNumberOfDays"), cleanup.days);
        entry.insert(QStringLiteral("mPercentageOfFiles"), cleanup.percentage);
        // The threshold chosen by hand holds for the session only.
        entry.insert(QStringLiteral("mTotalPercentageOfFiles"), 100);
        root.insert(mAccount, entry);
        return true;
    });
}
