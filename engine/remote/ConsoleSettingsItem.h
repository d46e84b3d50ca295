#pragma once

#include "common/foundation/GeneralSettingsStore.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The console's settings item (item key to text) against the account's local settings: which
// keys of the account's entry in the profile's settings file it changes, and the continuous
// protection it asks for.
class ConsoleSettingsItem {
public:
    ConsoleSettingsItem() = delete;

    // Applies the item's single settings to the account's entry; true when a key was set.
    static bool applyToEntry(const QVariantMap &item, QVariantMap &entry);
    // The continuous protection the item asks for, or nothing when it names none.
    static std::optional<GeneralSettingsStore::ContinuousProtection>
    continuousProtection(const QVariantMap &item, const GeneralSettingsStore::ContinuousProtection &current);

    // ---- Building the item from the local files ----

    // What the item is built from: the files as read (empty maps for missing files).
    struct Local {
        QVariantMap continuousProtection; // the account's continuous-protection file
        QVariantMap entry;                // the account's entry of the profile's settings file
        QVariantMap bandwidth;            // the account's bandwidth entry
        QVariantMap deduplication;        // the account's deduplication file
        QString computerName;
        QString verifyText;               // the verify-backup-set setting in the console's form
        bool optimizeCpuDefault = false;
        std::function<bool(const QString &)> isFolder;
        QStringList reservedPartialNames;
    };
    // Which keys the item carries: 26 for a plain account, "verify_bkset" for the others, and
    // "chk_optcpu" and "dbversion" for a real dedup account (dictionary form only).
    enum class Kind { Plain, Other, RealDedup };
    using Pairs = QList<QPair<QString, QVariant>>;

    // The item's keys in the order of the XML form, values as sent.
    static Pairs build(const QString &account, const Local &local, Kind kind);
    static QVariantMap toDictionary(const Pairs &pairs);
    // One empty "item" element; values are escaped, the exclusion lists keep their CR LF pairs.
    static QString toXml(const Pairs &pairs);

    // The exclusion lines of the item: one "<path>[/]<flag>" CR LF line per key.
    static QString fullExclusionLines(const QVariantMap &entry, const std::function<bool(const QString &)> &isFolder);
    static QString partialExclusionLines(const QVariantMap &entry, const std::function<bool(const QString &)> &isFolder,
                                         const QStringList &reservedNames);

    // ---- Applying the item's lists and one-shot keys to the account's entry ----

    struct Exclusions {
        QVariantMap user;     // "User specified Exclusion"
        QVariantMap defaults; // "User Profile Default Exclusion"
    };
    // The full-exclusion lines split into the default list's paths and the user's own; nothing
    // when the text is empty or "0".
    static std::optional<Exclusions> parseFullExclusions(const QString &text, const QStringList &defaultPaths);
    // Partial-exclusion lines ("<name><flag>", flag "1" or "0"); nothing when empty or "0".
    static std::optional<QVariantMap> parsePartialExclusions(const QString &text);
    // The default list of full exclusions of an account without settings, for a home folder.
    static QStringList defaultExclusionPaths(const QString &home);
    // A path the console's lists never carry as the user's own: the machine's caches and logs, and
    // a user's caches, cookies, logs and saved application state (`home` is this profile's).
    static bool isBuiltInExclusion(const QString &path, const QString &home);

    // The changes of one application that the engine must follow.
    struct EntryChanges {
        bool exclusions = false;
        bool hidden = false;
        bool monitor = false;
        bool delay = false;
        QVariantMap timerDetails; // "StartBackupTimer", "StartBackupTimerTextFieldValue"
    };
    // The lists, "exclude_hidden", the delayed start and the monitor's change on the account's
    // entry; called before `applyToEntry`, which changes "launchOnStartup" (created when the
    // lists need it). `hasEntry` false leaves the single keys alone.
    static EntryChanges applyListsAndDelay(const QVariantMap &item, QVariantMap &entry, bool hasEntry,
                                           const QStringList &defaultPaths);
};
