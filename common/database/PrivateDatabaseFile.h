#pragma once

#include <QString>

// Creates a database file owner-only before SQLite opens it, never through a link; made by root,
// a new file goes to the owner of its folder so the user's applications can still open it.
namespace PrivateDatabaseFile {
// False, with the reason, when it cannot be opened or is not a plain file.
bool prepare(const QString &path, QString *error = nullptr);
}
