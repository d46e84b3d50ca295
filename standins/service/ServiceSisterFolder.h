#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The files of a sister-service (rsync-type) account: the folder its rsync daemon serves. Paths
// come from the client with "+", "&" and "*" spelled out ("plus_encode_mac", "and_encode_mac",
// "star_encode_mac"). A path that climbs out of the folder or passes a link is refused, and no
// link is ever followed: a link is listed and removed as itself.
class ServiceSisterFolder {
public:
    ServiceSisterFolder(QString user, QString root) : mUser(std::move(user)), mRoot(std::move(root)) {}

    static QString unspell(QString path);

    // The entries directly in a folder as "<user>//<path>|<size>|<date>|<mode>" records (date
    // "ddd MMM d HH:mm:ss yyyy" in Pacific time, mode in octal); nothing for a path that is refused
    // or no folder.
    std::optional<QStringList> listing(const QString &path) const;
    // The bytes of a file, or of every file below a folder.
    std::optional<qint64> size(const QString &path) const;
    // Removes a file or a folder with everything in it; answers the delete script's lines, children
    // first: "unlink /<user>/<path>" per file or link, "rmdir /<user>/<path>" per folder. Nothing for
    // a path that is refused or missing.
    std::optional<QStringList> remove(const QString &path) const;

private:
    // The parts below the root, or nothing when the path climbs.
    static std::optional<QStringList> parts(const QString &path);
    // The absolute place when no part is a link and the last exists.
    QString place(const QStringList &parts) const;

    QString mUser;
    QString mRoot;
};
