#pragma once

#include <QSet>
#include <QString>

// Prefix checks on sets of paths.
bool HasPrefix(const QSet<QString> &paths, const QString &prefix);   // a member starts with prefix
bool fileHasPrefix(const QSet<QString> &paths, const QString &path); // a member is a prefix of path
