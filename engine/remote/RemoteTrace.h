#pragma once

#include "common/logging/ZPBackupProgressLogger.h"

#include <QString>

// One line of the remote-management trace, written at once. Lines carry account and profile
// names at most: never a token, a password or a server reply in the clear.
inline void remoteTrace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logRemoteTrace(text, true);
}
