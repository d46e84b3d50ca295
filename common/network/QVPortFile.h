#pragma once

#include "common/platform/Result.h"

#include <QString>

#include <sys/types.h>

// The engine's port file ({"port": N}). Only a file that the engine's user owns and nobody else
// may write is believed: anyone could otherwise point the application, and the password it
// binds with, at a port of their own.
class QVPortFile {
public:
    QVPortFile() = delete;

    static constexpr qint64 kMaxSize = 64 * 1024;

    static Result<quint16> readPort(const QString &path, uid_t expectedOwner);
};
