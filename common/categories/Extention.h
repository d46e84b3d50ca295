#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// NSDictionary(Extention) and NSMutableDictionary(Extention): the selection dictionaries (path to
// selected) of the backup-set views and the enumeration, and a running total of selected sizes.

// The entries of `other` whose key `dictionary` lacks or whose selection differs from it.
QVariantMap modifiedEntriesInDictionary(const QVariantMap &dictionary, const QVariantMap &other);
// Removes every entry that is not selected.
void filterUnselectedEntries(QVariantMap &dictionary);
// Stores the size under a key the dictionary lacks and adds it to `total`; a key already there
// changes neither. The total is its owner's (one size calculation at a time), not the process's.
void setSizeObject(QVariantMap &dictionary, const QVariant &size, const QString &key, double &total);
