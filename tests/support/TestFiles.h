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
    // The path as one word of a shell script (in single quotes), whatever blanks or letters the
    // test's temporary folder holds.
    static QByteArray shellWord(const QString &path);
    // The path as the kernel writes it in a mountinfo line: a blank, tab, new line and backslash as
    // three octal digits ("\040"), so a line stays whole in any temporary folder.
    static QByteArray mountInfoWord(const QString &path);
    // The lines of tests/fixtures/platform/mountinfo with its volumes below `volumes`.
    static QByteArray mountInfoFixture(const QString &volumes);
};
