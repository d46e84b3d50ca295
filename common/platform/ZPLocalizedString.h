#pragma once

#include <QString>

// Looks a key up in the bundle's configuration table ("Localizable.plist").
// A null key gives ""; a key without an entry comes back as itself. In the windowed
// application and the monitor "ExecuterPathVorn" reads "ExecuterPathDedupVorn" while the
// process-wide account kind is the dedup kind; the engine never swaps.
QString ZPLocalizedString(const QString &key);
