#pragma once

#include "common/platform/ChildProcessSpawner.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QBDatabaseQueue;

// How the root engine makes the folders and files of a profile's local databases: below the
// profile's home every component is walked without following links and created owner-only for
// the profile's account; a machine-wide folder must be the engine's own. A database file is
// created 0600 before SQLite opens it, never through a link, and used only when it belongs to
// the engine or the profile's account. Below the profile's home all of it (and SQLite's own file
// calls, side files included) runs with the profile user's file-system identity.
namespace DatabaseFiles {

using Trace = std::function<void(const QString &)>;

// home: the profile's home folder (empty: the account database's for the profile).
bool prepareFolder(const QString &folder, const QString &home, const QString &profile, const Trace &trace);
bool prepareFile(const QString &path, const QString &home, const QString &profile, const Trace &trace);
// The profile's user when the path lies below the profile's home (a folder the user can write).
std::optional<ChildUser> userOfPath(const QString &path, const QString &home, const QString &profile);
// Runs file work on a database's files (a removal, a rename, a copy's open) the way prepareFile
// does: with the profile user's identity below its home, else with the engine's own.
bool runForPath(const QString &path, const QString &home, const QString &profile, const std::function<bool()> &work);
// Removes a database file and its "-wal", "-shm" and "-journal" that way; false (with the reason
// when asked) when the file itself could not be removed. Links are removed, never followed.
bool removeWithSideFiles(const QString &path, const QString &home, const QString &profile, QString *error = nullptr);
// The database's queue, opened with the profile user's identity below its home; null when the
// file cannot be opened.
std::shared_ptr<QBDatabaseQueue> openQueue(const QString &path, const QString &home, const QString &profile);

} // namespace DatabaseFiles
