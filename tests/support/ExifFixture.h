#pragma once

// JPEG files with an Exif block built by hand, for the image-metadata tests.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QtEndian>

namespace exiffixture {

// One entry of an image file directory; values longer than four bytes go to the data area.
struct Tag {
    quint16 tag;
    quint16 type; // 2 ASCII, 4 LONG, 5 RATIONAL
    quint32 count;
    QByteArray value;
};

inline QByteArray ascii(const char *text)
{
    return QByteArray(text) + '\0';
}

inline QByteArray rationals(std::initializer_list<std::pair<quint32, quint32>> values)
{
    QByteArray bytes;
    for (const auto &[n, d] : values) {
        char buffer[8];
        qToLittleEndian<quint32>(n, buffer);
        qToLittleEndian<quint32>(d, buffer + 4);
        bytes.append(buffer, 8);
    }
    return bytes;
}

inline QByteArray u32(quint32 value)
{
    char buffer[4];
    qToLittleEndian<quint32>(value, buffer);
    return QByteArray(buffer, 4);
}

inline qsizetype ifdSize(const QList<Tag> &tags)
{
    qsizetype size = 2 + 12 * tags.size() + 4;
    for (const Tag &t : tags)
        if (t.value.size() > 4)
            size += t.value.size() + (t.value.size() % 2);
    return size;
}

inline QByteArray ifd(const QList<Tag> &tags, quint32 offset)
{
    QByteArray head;
    QByteArray data;
    quint32 dataOffset = offset + 2 + 12 * tags.size() + 4;
    char buffer[4];
    qToLittleEndian<quint16>(quint16(tags.size()), buffer);
    head.append(buffer, 2);
    for (const Tag &t : tags) {
        qToLittleEndian<quint16>(t.tag, buffer);
        qToLittleEndian<quint16>(t.type, buffer + 2);
        head.append(buffer, 4);
        head.append(u32(t.count));
        if (t.value.size() <= 4) {
            head.append(t.value.leftJustified(4, '\0'));
        } else {
            head.append(u32(dataOffset + quint32(data.size())));
            data.append(t.value);
            if (data.size() % 2)
                data.append('\0');
        }
    }
    head.append(u32(0));
    return head + data;
}

// A little-endian Exif block: the model in the first directory, the digitizing time in the Exif
// directory and the position in the GPS directory, each present only when given.
inline QByteArray exifBlock(const char *model, const char *digitized, bool gps)
{
    QList<Tag> exif;
    if (digitized)
        exif.append({0x9004, 2, quint32(qstrlen(digitized) + 1), ascii(digitized)});
    QList<Tag> location;
    if (gps) {
        location = {{0x0001, 2, 2, ascii("N")},
                    {0x0002, 5, 3, rationals({{37, 1}, {46, 1}, {2994, 100}})},
                    {0x0003, 2, 2, ascii("W")},
                    {0x0004, 5, 3, rationals({{122, 1}, {25, 1}, {0, 1}})}};
    }
    QList<Tag> first;
    if (model)
        first.append({0x0110, 2, quint32(qstrlen(model) + 1), ascii(model)});
    first.append({0x8769, 4, 1, u32(0)});
    first.append({0x8825, 4, 1, u32(0)});
    const quint32 firstOffset = 8;
    const quint32 exifOffset = firstOffset + quint32(ifdSize(first));
    const quint32 gpsOffset = exifOffset + quint32(ifdSize(exif));
    first[first.size() - 2].value = u32(exifOffset);
    first[first.size() - 1].value = u32(gpsOffset);
    return QByteArray("II\x2a\x00", 4) + u32(8) + ifd(first, firstOffset) + ifd(exif, exifOffset) +
           ifd(location, gpsOffset);
}

// A JPEG made by Qt with the block as its APP1 segment, cut after `keep` bytes of the block when
// asked (the segment's length says the cut length, as a damaged file would).
inline QByteArray jpegWith(const QByteArray &block, qsizetype keep = -1)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    const QByteArray payload = QByteArray("Exif\0\0", 6) + (keep < 0 ? block : block.left(keep));
    char length[2];
    qToBigEndian<quint16>(quint16(payload.size() + 2), length);
    return jpeg.left(2) + QByteArray("\xff\xe1", 2) + QByteArray(length, 2) + payload + jpeg.mid(2);
}
} // namespace exiffixture
