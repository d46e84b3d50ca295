#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// A backup set replaced from the console: the paths the console sent, cleaned up, become the
// profile's set file, and the set's size and order files follow (new paths "--" until the size
// calculation has run, which the flag file asks for). Paths the profile's user cannot read are
// left out. Every file of the profile is written with the user's rights, the user's own (0600).
// The profile's windowed application is told to reload; a dedup account's online backup restarts.
class ConsoleBackupSetUpdate {
public:
    ConsoleBackupSetUpdate() = delete;

    // The console's path records as paths: a record without "path" is skipped; a path with "/"
    // loses the word before its first "/" (everywhere it occurs) and every "\", in the web-socket
    // flow a leading boot-volume path, and is standardised; a path without "/" stays as it came.
    static QStringList cleanPaths(const QVariantList &records, bool webSocketFlow);
    // The path without a leading boot-volume path, compared without case.
    static QString removeCurrentVolumePathComponent(const QString &path);
    // "<volumes root>/<name of the volume at />": how a console names this computer's boot volume.
    static QString bootVolumePath();

    // Replaces the "OnlineBackupSet" or "LocalBackupSet" of the account on the profile and tells
    // the profile's application.
    static void updateBackupset(const QStringList &paths, const QString &setType, const QString &profile,
                                const QString &account);
    // Writes the set and its size files: a replacement marks only its new paths "--", a merge
    // every path. The paths written (those the user may read); a dedup online set restarts.
    static QStringList writeSet(const QStringList &paths, const QString &setType, const QString &profile,
                                const QString &account, bool merge);

    // The online set's order, size and dedup size files; the local set's two size files and flag.
    // Both run with the profile's user's rights already held.
    static void saveDedupBackupsetData(const QStringList &paths, const QString &profile, const QString &account);
    static void saveLocalBackup(const QStringList &paths, const QString &profile, const QString &account);
    // Volume roots first, then folders, then the rest; each group sorted without case.
    static QStringList orderedForSizes(const QStringList &paths, const QStringList &volumeRoots);
};
