#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The general settings of one account as the settings tab keeps them: its entry of the per-profile
// application settings file, and the account's deduplication, verify-selection and
// continuous-protection files. The engine and the monitor read the same files, so every write
// re-reads the file under its side lock and changes only the keys the tab owns: a key another
// program wrote in the meantime survives.
class GeneralSettingsStore {
public:
    struct Paths {
        QString settings;             // "AppDefaultSettings"
        QString deduplication;        // "DeduplicationSettingFilePath" of the account
        QString verifySelection;      // "EnumerationVerifySelectionSettings" of the account
        QString continuousProtection; // "CDPFilePath" of the account
    };

    // What the tab shows; the defaults are those of an account without an entry.
    struct Values {
        bool sleepWakeup = true;
        bool powerAfterScheduledJob = false;
        bool scheduleBackupFailAlert = true;
        qint64 backupFailDays = 2;
        bool autoUpdate = true;
        bool launchOnStartup = true;
        bool monochromeMenuIcon = false;
        bool showHiddenFiles = false;
        bool uploadMultipleFileChunks = true;
        qint64 notifyFailure = 5;
        bool notifySpecialFailureState = true;
        qint32 notifySpecialFailureValue = 5;
        bool batteryButtonStatus = false;
        qint64 batteryPercent = 20;
        bool operator==(const Values &) const = default;
    };

    struct Loaded {
        Values values;
        // The web console's one-shot "StartBackupTimer", consumed by the load.
        bool startBackupTimer = false;
        // Daemon trace lines the load asks for (older top-level percentages moved into the entry).
        QStringList traces;
    };

    struct ContinuousProtection {
        bool enabled = false;
        // 1 (real time), 10, 30 or 60 minutes.
        int frequency = 1;
    };

    struct Deduplication {
        bool exists = false;
        bool optimizeCpu = false;
        bool optimizeCpuStored = false;
        bool deduplicationEnabled = true;
    };

    struct VerifySchedule {
        QString days = QStringLiteral("1");
        QString frequency = QStringLiteral("Days");
        QDateTime time;
    };

    // Keys whose names end with one blank, as every reader and writer spells them.
    static inline const QString kShowHiddenFiles = QStringLiteral("ShowHiddenFilesKey ");
    static inline const QString kPowerAfterScheduledJob = QStringLiteral("PowerAfterScheduledJob ");

    GeneralSettingsStore(Paths paths, QString account);
    // The files of the signed-in user of this process for an account, from the configuration table.
    static Paths pathsForAccount(const QString &account);

    const QString &account() const { return mAccount; }
    const Paths &paths() const { return mPaths; }

    // Fills the values from the account's entry. Percentages that older versions kept at the top
    // of the file move into the entry (the file is rewritten at once); "StartBackupTimer" is
    // reported and reset to NO in the file.
    Loaded load() const;
    // Stores the tab's keys into the account's entry; other keys and other entries stay.
    bool save(const Values &values) const;
    // The same for a writer that may also make the account's entry: `change` is told whether the
    // entry was there; nothing is written when the file is missing.
    bool updateEntryOfExistingFile(const std::function<bool(QVariantMap &entry, bool hadEntry)> &change) const;
    // Sets "StartBackupTimer" to NO in the account's entry when it is there.
    bool clearStartBackupTimer() const;

    // On only when the file says "Enabled" "1" for this account.
    ContinuousProtection continuousProtection() const;
    // Writes the switch and interval, keeping other keys and the old interval when switched off.
    // True when the engine must be told: the switch changed, or a stored interval changed.
    bool saveContinuousProtection(const ContinuousProtection &setting) const;

    Deduplication deduplication() const;
    // Both keys, "deduplicationEnabled" the negation of "OptimizeCpu"; only when the file exists.
    bool saveDeduplication(bool optimizeCpu) const;
    // "OptimizeCpu" alone, when the file exists and lacks it.
    bool saveOptimizeCpuOnly(bool optimizeCpu) const;

    std::optional<VerifySchedule> verifySchedule() const;
    // A file holding only the account's default entry, both dates `now`.
    bool writeDefaultVerifySchedule(const QDateTime &now) const;
    // Fills what the account's entry lacks ("VerifySelection" "1", "EnumerationFrequency" "Days", both
    // times `now` when either is missing) and writes a file holding that entry alone. False, and
    // nothing written, when nothing was missing or there is no entry.
    bool repairVerifySchedule(const QDateTime &now) const;
    // Writes the entry only when it differs from the stored one (its last-run date aside); the
    // time of day lands on the day of `now` and "LastEnumeratedTime" becomes `now`.
    bool saveVerifySchedule(const VerifySchedule &schedule, const QDateTime &now) const;
    // The web console's writer: the same rule, with the frequency ("Hours" or "Days") always stored
    // and the entries of other accounts kept.
    bool saveVerifyScheduleWithFrequency(const VerifySchedule &schedule, const QDateTime &now) const;

    // The archive cleanup's preferences in the account's entry: automatic cleanup, its days and
    // percentage of files, and the threshold of a cleanup started by hand. A stored 0 loads as
    // the default.
    struct Cleanup {
        bool automatic = false;
        qint64 days = 30;
        qint64 percentage = 5;
        qint64 totalPercentage = 100;
    };
    Cleanup cleanup() const;
    // Writes the four keys (the threshold always as 100) when the settings file exists; false
    // when it does not.
    bool saveCleanup(const Cleanup &cleanup) const;

private:
    QString mAccount;
    Paths mPaths;
};
