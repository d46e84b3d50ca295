#pragma once

#include <QString>

// A remote place in the engine's argument form "user@host::module/path" ("[::1]" for an IPv6
// host; the user may hold '@' itself, as an e-mail address does). The path is kept normalised: a
// leading "/", no empty or "." parts, no trailing "/".
struct QvornTarget {
    QString user;
    QString host;
    QString module;
    QString path = QStringLiteral("/");

    static bool isRemote(const QString &argument);
    // False for text that is not a remote place or whose path climbs with "..".
    static bool parse(const QString &argument, QvornTarget *target);
    // "/a//b/./c/" -> "/a/b/c"; ".." anywhere is refused (answers a null string).
    static QString normalizePath(const QString &path);
    // Joins a folder and a relative or absolute path below it.
    static QString join(const QString &folder, const QString &path);
};
