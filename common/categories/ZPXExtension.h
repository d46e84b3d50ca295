#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Process lookup and termination by name, over /proc and kill(2).
// The numbers of running processes whose command line contains the name; never the caller's own.
QList<qint64> getAllProcessIDsWithName(const QString &name);
void killAllProcessesWithName(const QString &name);
// AppleScript has no counterpart here: answers the error information without running anything.
QVariantMap executeAppleScriptFromFile(const QString &path);
