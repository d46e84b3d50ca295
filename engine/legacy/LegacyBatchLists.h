#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The numbered batch lists of the older job path ("<stem>_<n>", one path per line) and their
// hand-over to an engine's slot file. The batch size is one value for the whole engine: 950 at
// start, 1,500 after a local backup or local restore starts and 950 after any other backup start
// (a restore start leaves it).
class LegacyBatchLists {
public:
    LegacyBatchLists() = delete;

    static constexpr int kOnlineBatchSize = 950;
    static constexpr int kLocalBatchSize = 1500;

    static int batchSize();
    // A backup start (local or not); a local restore start.
    static void backupStarted(bool local);
    static void localRestoreStarted();

    // "<stem>_<number>".
    static QString listPath(const QString &stem, int number);
    // Takes up to one batch from the front of `paths`.
    static QStringList takeBatch(QStringList &paths);
    // Writes a list for the profile's user to read (0600, written whole, never through a link).
    static bool writeFile(const QString &path, const QString &text, const QString &profile);

    // Moves a list into the slot file (engine 1 "SourceA", any other the "SourceB" given). A
    // restore list's first line is its header: it is taken out and returned. Nothing happens, and
    // nothing is returned, when the list does not exist.
    static std::optional<QString> setSourceFileContents(const QString &listPath, const QString &slotFile,
                                                        bool restoreWithHeader, const QString &profile);
    // The older restore hand-over: the list's first line is the parent folder and every other
    // line goes into the slot as "<parent>/<line>"; the list stays. "/" when it was handed over,
    // "" when the list does not exist.
    static QString setRestoreSourceFileContents(const QString &listPath, const QString &slotFile,
                                                const QString &profile);
};
