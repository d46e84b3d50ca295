#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Zip archives over minizip, with optional classic zip password protection.
class ZipArchive {
public:
    ZipArchive() = delete;

    struct Member {
        QString name;
        QByteArray bytes;
    };

    // Writes a new archive holding the members (deflated), replacing whatever archive was at the
    // path; the file is owner-only and written aside first, so a failed write leaves the old one.
    // A null or empty password writes the members unencrypted.
    static bool create(const QString &path, const QList<Member> &members, const QString &password = QString(),
                       QString *error = nullptr);

    // Extracts every member into the folder (created owner-only when missing), overwriting files of
    // the same name. The archive is checked before anything is written: a member name that is
    // absolute or climbs with ".." refuses the whole archive, as does a member larger than
    // `maxMemberBytes`. A wrong password or a damaged member fails the extraction.
    static bool extractAll(const QString &path, const QString &folder, const QString &password = QString(),
                           QString *error = nullptr, qint64 maxMemberBytes = 256ll * 1024 * 1024);

    // Whether a member name stays inside the folder it is extracted into.
    static bool isSafeMemberName(const QString &name);
};
