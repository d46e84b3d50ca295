#pragma once

#include <QString>

#include <functional>

// Looks a key up in the bundle's configuration table ("Localizable.plist").
// A null key gives ""; a key without an entry comes back as itself. The installed key swap, if
// any, may replace the key first (see ZPUtility::installDedupKeySwap).
QString ZPLocalizedString(const QString &key);

// Rewrites a non-null key before it is looked up. Which key a program reads can depend on the
// signed-in account, which this layer knows nothing of, so the program installs the rule at
// start-up. An empty function removes it.
// Forgets the loaded table, so the next lookup reads the table of the bundle in force then (a
// test that moves the bundle to a world of its own). A table already handed out stays valid.
void reloadZPLocalizedStringTable();

using ZPLocalizedStringKeySwap = std::function<QString(const QString &key)>;
void setZPLocalizedStringKeySwap(ZPLocalizedStringKeySwap swap);
