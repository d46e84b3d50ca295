#pragma once

#include <QString>

#include <functional>

// How the root engine makes the folders and files of a profile's local databases: below the
// profile's home every component is walked without following links and created owner-only for
// the profile's account; a machine-wide folder must be the engine's own. A database file is
// created 0600 before SQLite opens it, never through a link, and used only when it belongs to
// the engine or the profile's account.
namespace DatabaseFiles {

using Trace = std::function<void(const QString &)>;

// home: the profile's home folder (empty: the account database's for the profile).
bool prepareFolder(const QString &folder, const QString &home, const QString &profile, const Trace &trace);
bool prepareFile(const QString &path, const QString &profile, const Trace &trace);

} // namespace DatabaseFiles
