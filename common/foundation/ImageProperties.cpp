#include "common/foundation/ImageProperties.h"

#include "common/platform/RegularFile.h"

#include <QFile>

#include <libexif/exif-data.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {
struct ExifFree {
    void operator()(ExifData *data) const { exif_data_unref(data); }
};
using Exif = std::unique_ptr<ExifData, ExifFree>;

Exif load(const QByteArray &image)
{
    if (image.isEmpty())
        return nullptr;
    // libexif finds the Exif block in a JPEG (or takes a bare block) and checks every offset
    // against the size it is given.
    return Exif(exif_data_new_from_data(reinterpret_cast<const unsigned char *>(image.constData()),
                                        static_cast<unsigned int>(image.size())));
}

ExifEntry *entryOf(const Exif &exif, ExifIfd ifd, int tag)
{
    if (!exif)
        return nullptr;
    ExifContent *content = exif->ifd[ifd];
    return content ? exif_content_get_entry(content, static_cast<ExifTag>(tag)) : nullptr;
}

// An ASCII value up to its first zero byte, within the entry's own size.
QString text(const Exif &exif, ExifIfd ifd, int tag)
{
    const ExifEntry *entry = entryOf(exif, ifd, tag);
    if (!entry || !entry->data || entry->size == 0 || entry->format != EXIF_FORMAT_ASCII)
        return {};
    const char *data = reinterpret_cast<const char *>(entry->data);
    const qsizetype length = qstrnlen(data, entry->size);
    return QString::fromUtf8(data, length).trimmed();
}

// Degrees, minutes and seconds as one decimal number; empty when the value is not three rationals.
QString degrees(const Exif &exif, int tag)
{
    const ExifEntry *entry = entryOf(exif, EXIF_IFD_GPS, tag);
    const unsigned int rationalSize = exif_format_get_size(EXIF_FORMAT_RATIONAL);
    if (!entry || !entry->data || entry->format != EXIF_FORMAT_RATIONAL || entry->components < 3 ||
        entry->size < 3 * rationalSize)
        return {};
    const ExifByteOrder order = exif_data_get_byte_order(exif.get());
    double value = 0;
    const double scale[3] = {1, 60, 3600};
    for (int i = 0; i < 3; ++i) {
        const ExifRational r = exif_get_rational(entry->data + i * rationalSize, order);
        if (r.denominator == 0)
            return {};
        value += double(r.numerator) / double(r.denominator) / scale[i];
    }
    QString out = QString::number(value, 'f', 6);
    while (out.endsWith(QLatin1Char('0')))
        out.chop(1);
    if (out.endsWith(QLatin1Char('.')))
        out.chop(1);
    return out;
}

bool hasGps(const Exif &exif)
{
    return exif && exif->ifd[EXIF_IFD_GPS] && exif->ifd[EXIF_IFD_GPS]->count > 0;
}

QVariantMap withoutEmpty(std::initializer_list<std::pair<const char *, QString>> values)
{
    QVariantMap map;
    for (const auto &[key, value] : values)
        if (!value.isEmpty())
            map.insert(QString::fromLatin1(key), value);
    return map;
}
} // namespace

QByteArray ImageProperties::readImage(const QString &path)
{
    return RegularFile::read(path, kMaxImageBytes).bytes;
}

ImageProperties::Location ImageProperties::getGPSLocation(const QByteArray &image)
{
    const Exif exif = load(image);
    if (!hasGps(exif))
        return {};
    return {degrees(exif, EXIF_TAG_GPS_LATITUDE), degrees(exif, EXIF_TAG_GPS_LONGITUDE)};
}

void ImageProperties::getGPSLocation(const QString &path, QString *latitude, QString *longitude)
{
    const Location location = getGPSLocation(readImage(path));
    if (latitude)
        *latitude = location.latitude;
    if (longitude)
        *longitude = location.longitude;
}

QString ImageProperties::getImageDigitizedTime(const QByteArray &image)
{
    return convertToAuthDateFormat(text(load(image), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED));
}

QString ImageProperties::getImageDigitizedTime(const QString &path)
{
    return getImageDigitizedTime(readImage(path));
}

QString ImageProperties::getImageCapturedTime(const QByteArray &image)
{
    return convertToAuthDateFormat(text(load(image), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
}

QString ImageProperties::getImageCapturedDeviceInfo(const QByteArray &image)
{
    return text(load(image), EXIF_IFD_0, EXIF_TAG_MODEL);
}

QString ImageProperties::getImageCapturedDeviceInfo(const QString &path)
{
    return getImageCapturedDeviceInfo(readImage(path));
}

QString ImageProperties::getImageCapturedLocation(const QByteArray &image)
{
    // AreaInformation is of undefined type: a character-code prefix of eight bytes, then the text.
    const Exif exif = load(image);
    const ExifEntry *entry = entryOf(exif, EXIF_IFD_GPS, EXIF_TAG_GPS_AREA_INFORMATION);
    if (!entry || !entry->data || entry->size <= 8)
        return {};
    const char *data = reinterpret_cast<const char *>(entry->data) + 8;
    return QString::fromUtf8(data, qstrnlen(data, entry->size - 8)).trimmed();
}

QVariantMap ImageProperties::getExifPropertiesFor(const QByteArray &image)
{
    const Exif exif = load(image);
    return withoutEmpty({{"DateTimeDigitized", text(exif, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED)},
                         {"DateTimeOriginal", text(exif, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL)}});
}

QVariantMap ImageProperties::getGPSPropertiesFor(const QByteArray &image)
{
    const Exif exif = load(image);
    if (!hasGps(exif))
        return {};
    return withoutEmpty({{"Latitude", degrees(exif, EXIF_TAG_GPS_LATITUDE)},
                         {"LatitudeRef", text(exif, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF)},
                         {"Longitude", degrees(exif, EXIF_TAG_GPS_LONGITUDE)},
                         {"LongitudeRef",
                          text(exif, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF)}});
}

QVariantMap ImageProperties::getTiffPropertiesFor(const QByteArray &image)
{
    const Exif exif = load(image);
    return withoutEmpty({{"Make", text(exif, EXIF_IFD_0, EXIF_TAG_MAKE)},
                         {"Model", text(exif, EXIF_IFD_0, EXIF_TAG_MODEL)}});
}

QString ImageProperties::convertToAuthDateFormat(const QString &value)
{
    const QStringList parts = value.split(QLatin1Char(' '));
    if (parts.size() < 2)
        return {};
    return QStringLiteral("%1 %2").arg(QString(parts.at(0)).replace(QLatin1Char(':'), QLatin1Char('/')),
                                       parts.at(1));
}

QString ImageProperties::ConvertToString(const QDateTime &date)
{
    return date.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QDateTime ImageProperties::ConvertToDate(const QString &value)
{
    return QDateTime::fromString(value, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}
