#pragma once

// Files a user could put where the root engine reads, built byte by byte.
#include <QByteArray>

#include <vector>

namespace HostileFiles {

inline QByteArray bigEndian(quint64 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

// A binary property list of the given objects (each its encoded bytes), object 0 on top,
// references of `refSize` bytes and offsets of 4.
inline QByteArray binaryPlist(const std::vector<QByteArray> &objects, int refSize = 2)
{
    QByteArray out("bplist00");
    QByteArray table;
    for (const QByteArray &object : objects) {
        table += bigEndian(quint64(out.size()), 4);
        out += object;
    }
    const quint64 tableOffset = quint64(out.size());
    out += table;
    out += QByteArray(6, '\0') + char(4) + char(refSize) + bigEndian(objects.size(), 8) + bigEndian(0, 8) +
           bigEndian(tableOffset, 8);
    return out;
}

inline QByteArray arrayOf(const std::vector<quint64> &refs, int refSize = 2)
{
    QByteArray out;
    if (refs.size() < 15)
        out += char(0xA0 | refs.size());
    else
        out += QByteArray(1, char(0xAF)) + char(0x13) + bigEndian(refs.size(), 8);
    for (quint64 r : refs)
        out += bigEndian(r, refSize);
    return out;
}

// Some 60 KB that name one 32 KB data object 4,096 times: 128 MiB once every reference is
// expanded. Unused objects after them let the array hold that many references.
inline QByteArray amplifyingPlist()
{
    std::vector<QByteArray> objects{arrayOf(std::vector<quint64>(4096, 1)),
                                    QByteArray(1, char(0x4F)) + char(0x12) + bigEndian(32768, 4) +
                                        QByteArray(32768, 'd')};
    objects.insert(objects.end(), 4096, QByteArray(1, char(0x09)));
    return binaryPlist(objects);
}

} // namespace HostileFiles
