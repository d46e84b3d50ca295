#pragma once

#include "common/platform/MainBundle.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>

// The private world of one fuzzing process, set up once before the first input: a Qt core
// application, a temporary folder (under TMPDIR, which scripts/fuzz points into build-fuzz/), HOME
// inside it, and a copy of an application's configuration table whose absolute paths all lie
// below that folder and whose profiles live in "<root>/homes/<name>". Fuzzing runs as root, so
// nothing of it may ever reach /var/lib, /var/log or a real home.
namespace fuzzworld {

void setUp(MainBundle::Application app, const QVariantMap &overrides = {});
QString root();
// A new empty folder below the root, for one input.
QString freshFolder(const QString &label);
// Removes a folder made by freshFolder, with everything in it.
void removeFolder(const QString &path);

// Input bytes as Qt types.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}
inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Ends the process with a message libFuzzer reports as a crash: for a property the target checks
// (a round trip that changed the value, a file outside its folder).
[[noreturn]] void violated(const char *what, const QString &detail = {});
// A value as QDebug prints it, for the message of a failed check.
QString describe(const QVariant &value);
// How deep lists, dictionaries and archived objects nest in a value (1 for a scalar), counted
// without recursion so that the check itself survives any depth.
int nestingDepth(const QVariant &value);

} // namespace fuzzworld
