#pragma once

#include <QByteArray>
#include <QString>

// Writes a file in a profile's home with that user's rights only: the write runs on a thread of
// its own whose file-system identity is the user's, so a link the user planted on the way leads
// nowhere the user could not write. Whole-file, never through a link at the file itself.
class ProfileFileWriter {
public:
    ProfileFileWriter() = delete;
    static bool write(const QString &profile, const QString &path, const QByteArray &bytes);
    // Removes the file (never a folder) with the same rights.
    static bool remove(const QString &profile, const QString &path);
};
