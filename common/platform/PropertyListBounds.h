#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <QtGlobal>

// What a property list may be before libplist is given it. Files that users can write reach the
// root engine, and libplist aborts on a NUL inside a string or key and recurses once per level of
// nesting, so a hostile file could end the engine: such data is refused here instead.
struct PropertyListBounds {
    qint64 maxBytes = 64 * 1024 * 1024;
    int maxDepth = 512;
    // Objects counted each time they are reached, so a binary list that refers to one object
    // from many places cannot grow into more than this when it is expanded.
    qint64 maxObjects = 4 * 1024 * 1024;
    // Bytes the values read may hold, counted as they are built (every value, each character of a
    // string as UTF-16, each byte of data, a shared object again wherever it is referred to): a
    // floor for small files and a few times the file's size above it. A few kilobytes of binary
    // list that name one large string a million times must not ask for gigabytes.
    qint64 minHeldBytes = 4 * 1024 * 1024;
    qint64 heldBytesPerByte = 16;

    qint64 maxHeldBytes(qint64 fileBytes) const { return minHeldBytes + heldBytesPerByte * fileBytes; }

    // True when the data, XML or binary, stays within the bounds and holds no NUL in a string or
    // key; otherwise false with the reason.
    bool admits(const QByteArray &data, QString *why) const;
    // The binary form read by our own bounds-checked reader (UIDs of up to 64 bits); an invalid
    // QVariant with the reason when it is refused or broken.
    QVariant readBinary(const QByteArray &data, QString *why) const;

private:
    bool admitsXml(const QByteArray &data, QString *why) const;
    bool admitsBinary(const QByteArray &data, QString *why) const;
};
