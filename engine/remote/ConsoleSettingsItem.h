#pragma once

#include "foundation/GeneralSettingsStore.h"

#include <QStringList>
#include <QVariantMap>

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
    // Keys of the item whose owners are not reached from the console yet (exclusions, bandwidth,
    // computer name, verification, delayed start, notifications, CPU optimisation).
    static QStringList keysNotApplied(const QVariantMap &item);
};
