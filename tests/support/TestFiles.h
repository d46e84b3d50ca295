#pragma once

#include <QByteArray>
#include <QString>

// Files in a test's own folder.
class TestFiles {
public:
    // Replaces the file with the bytes, making the folders above it; a file that cannot be opened
    // is the test's failure.
    static void write(const QString &path, const QByteArray &bytes);
    // The file's bytes; empty when it cannot be read.
    static QByteArray read(const QString &path);
    // The file's bytes, or "<missing>" so that a missing file never equals an empty one.
    static QByteArray readOrMissing(const QString &path);
};
