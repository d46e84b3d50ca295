#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

// The property-list files the engine shares with a profile's windowed application (new-line names,
// permission-denied folders, backup-set sizes). They are the profile user's: a link planted in
// their place is never read or written through, a broken file counts as empty so that the next
// write repairs it, and each write replaces the whole file (0600, the user's) at once.
class ProfileSideFiles {
public:
    ProfileSideFiles() = delete;

    // Invalid when the file is missing, a link or unreadable. Below the profile's home it is read as
    // `ProfileFiles` reads (no link on the way, the user's own regular file).
    static QVariant read(const QString &path, const QString &profile);
    // Empty unless the file holds a dictionary.
    static QVariantMap readDictionary(const QString &path, const QString &profile);
    static bool write(const QString &path, const QVariant &value, const QString &profile);
    // Removes the file once the folders leading to it are checked for links.
    static void remove(const QString &path, const QString &profile);

    // Every writer of one of these files in the engine holds its lock for the whole read-change-write.
    static std::mutex &newLineNamesLock();
    static std::mutex &permissionDeniedLock();
};
