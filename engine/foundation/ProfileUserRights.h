#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Runs file work for a profile with that user's rights: the calling thread takes the user's
// file-system identity for the work (`UserFileIdentity`) when the engine is root, so a link the
// user planted on the way leads nowhere the user could not reach. False when the profile has no user account or the work fails.
bool runWithProfileUserRights(const QString &profile, const std::function<bool()> &work);
// The same; with no profile the work runs with the engine's own rights.
bool runWithProfileOrEngineRights(const QString &profile, const std::function<bool()> &work);

// A plain file (never a link, never waited on: RegularFile) read whole with the profile user's
// rights, or with the engine's own for no profile; false when it is no plain file, is larger than
// `maxBytes` or could not be read whole.
constexpr qint64 kMaxPlainFileBytes = 256 * 1024 * 1024;
bool readPlainFileWithProfileUserRights(const QString &profile, const QString &path, QByteArray *body,
                                        qint64 maxBytes = kMaxPlainFileBytes);
