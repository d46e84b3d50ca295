#pragma once

#include "common/foundation/DBPathsFile.h"

#include <QList>
#include <QString>

#include <functional>

// "dbpaths.xml" beside a dedup account's backup on a local drive (the file's form is
// DBPathsFile's): the index of the listing databases kept on that drive, one entry per server
// root. A backup keeps the entries of the other server roots in their order and writes its own
// last; the backup itself then goes into the folder named after its server root.
namespace LegacyDbPaths {

using Entry = DBPathsFile::Line;

// The current account's entry: the device id without its first and last four characters (an id
// of eight characters or fewer stays whole), the database path "/LDBNEW/<root>/<user>.vuder" and
// the destination's last path component as nickname.
Entry currentEntry(const QString &serverRoot, const QString &deviceId, const QString &userName,
                   const QString &destinationPath);
// The file's text: the kept entries, then the current one; every "_Dedup.zpenc" becomes ".vuder".
QString text(const QList<Entry> &kept, const Entry &current);

// Rewrites the file in the destination's parent folder for the profile's user and answers the
// destination the backup goes to ("<parent>/<serverRoot>"); null when it could not be written.
QString update(const QString &destinationPath, const QString &serverRoot, const QString &deviceId,
               const QString &userName, const QString &profile, const std::function<void(const QString &)> &trace);

} // namespace LegacyDbPaths
