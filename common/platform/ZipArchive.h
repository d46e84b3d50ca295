#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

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

    // As extractAll, with each extracted file's path told to `extracted` in the archive's order;
    // an answer of false stops before the next member (the extraction then fails).
    static bool extractEach(const QString &path, const QString &folder,
                            const std::function<bool(const QString &extracted)> &extracted,
                            QString *error = nullptr, qint64 maxMemberBytes = 256ll * 1024 * 1024);

    // Whether a member name stays inside the folder it is extracted into.
    static bool isSafeMemberName(const QString &name);

private:
    static bool extractMembers(const QString &path, const QString &folder, const QString &password,
                               const std::function<bool(const QString &extracted)> &extracted, QString *error,
                               qint64 maxMemberBytes);
};
