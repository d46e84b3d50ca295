#pragma once

#include <QString>

// The file lists of an archive cleanup: merging two lists into one without repeated lines, counting
// lines and reading the delete list for display. All of it runs in the process: no shell sees the
// paths, and the results equal those of `awk '!a[$0]++' first second > output` and `wc -l`.
class ArchiveCleanupLists {
public:
    ArchiveCleanupLists() = delete;

    // The delete-list window shows at most this many bytes of the list.
    static constexpr qint64 kShownBytes = 409600;

    enum class MergeResult { NoInput, Merged, Copied, MergeFailed, CopyFailed };

    // Every line of `first`, then of `second`, each distinct line once in the order of its first
    // appearance, written to `output` (replaced atomically). A last line without "\n" counts as a
    // line and gets one. One missing input: the other is copied. Both inputs are removed
    // afterwards, as the lists are single-use. `error` receives the reason of a failure.
    static MergeResult mergeAndRemoveInputs(const QString &first, const QString &second, const QString &output,
                                            QString *error = nullptr);
    // The number of "\n" in the file; 0 when it is missing or unreadable.
    static qint64 countLines(const QString &path);

    struct ShownList {
        QString text;      // what the list view shows
        bool clipped = false; // whether the link to the whole file follows the text
    };
    // The list as the delete-list window shows it: whole up to `kShownBytes`, else the first
    // `kShownBytes` bytes (" " when they are not valid UTF-8) and the clip note.
    static ShownList shownList(const QString &path);
    static QString clipNote() { return QStringLiteral("... \n [File List clipped]  "); }
};
