#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <sys/types.h>

// The engine's one way to read a file that a profile's applications wrote (sign-in details,
// settings, sets): the file must lie below the profile's home, be reached from there without a
// link on the way, be a regular file with one name, belong to the profile's user (to the engine
// itself for a profile the machine has no account for) and stay within a size bound. Anything else
// is refused with a trace line and reads as nothing, so one user can never make the engine read
// another user's file for them.
class ProfileFiles {
public:
    ProfileFiles() = delete;

    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

    // A profile whose home (without a trailing slash) and user a request has looked up already
    // (ProfileContext::known()); no uid is the engine's own files, of a profile the machine does
    // not know.
    struct KnownProfile {
        QString profile;
        QString home;
        std::optional<uid_t> uid;
        // The path with a leading "~" as the home, as SystemLocations::expandTildeForProfile gives
        // it; unchanged without a home.
        QString expandTilde(const QString &path) const;
    };

    struct [[nodiscard]] Content {
        QByteArray bytes;
        // Empty when the file was read; "missing" when it is not there; otherwise why it was refused.
        QString error;
        bool missing = false;
        // The file's mode bits as read (0 when it was not read).
        unsigned mode = 0;
        bool ok() const { return error.isEmpty(); }
    };

    static Content read(const QString &path, const QString &profile, qint64 maxBytes = kMaxBytes);
    // At most the first `headBytes` of a file taken as read() takes it, whatever its size: for a
    // file that grows without bound (a session log) whose head is all a caller needs.
    static Content readHead(const QString &path, const QString &profile, qint64 headBytes);

    // Which file stands at a path and as what, without reading it: the same identity means the same
    // content for all a caller needs to know (a rewrite changes the size or the time).
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Identity &) const = default;
    };
    // Nothing when the file could not be read as read() takes it.
    static std::optional<Identity> identify(const QString &path, const QString &profile, qint64 maxBytes);
    static std::optional<Identity> identify(const QString &path, const KnownProfile &known, qint64 maxBytes);
    // Hands the file, taken as read() takes it, to `chunk` a megabyte at a time up to the size it
    // had when opened; a file with holes is refused unread, so what is read is bounded by what
    // it takes on the disk. Refused when `chunk` says false. The content's bytes stay empty.
    static Content stream(const QString &path, const QString &profile, qint64 maxBytes,
                          const std::function<bool(QByteArrayView)> &chunk);
    // Copies the file, taken as stream() takes it, into `target` (made 0600 when missing; meant for a
    // folder of the engine's own) a chunk at a time, so a large file never lies whole in memory. The
    // content's bytes stay empty.
    static Content copyTo(const QString &path, const QString &profile, qint64 maxBytes, const QString &target);
    // The file's property-list dictionary; empty when it is missing, refused or no dictionary.
    static QVariantMap readDictionary(const QString &path, const QString &profile, bool *found = nullptr);
    // The same for a request that knows its profile already: its home and user are not looked up.
    static QVariantMap readDictionary(const QString &path, const KnownProfile &known, bool *found = nullptr);
    // A property list the engine reads for an operation of the profile (its sets, its settings): one
    // below the profile's home is read as above; a machine-wide one is the engine's own and read as
    // it is. Null when it is missing or refused.
    static QVariant readPropertyList(const QString &path, const QString &profile);
    static QVariant readPropertyList(const QString &path, const KnownProfile &known);
};
