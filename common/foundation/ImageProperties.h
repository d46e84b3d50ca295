#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

// The Exif, GPS and TIFF values of an image that go with it into the account, read with libexif
// from the image's Exif block (every value bounds-checked; a broken or cut block gives what could
// be read, the rest empty). The path forms read the file without following a link at its end.
class ImageProperties {
public:
    struct Location {
        QString latitude;
        QString longitude;
    };

    // GPS Latitude and Longitude as decimal degrees (the reference letters stay apart, as the
    // platform's image properties give them); both empty without GPS data, one empty when only
    // that one is missing.
    static Location getGPSLocation(const QByteArray &image);
    static void getGPSLocation(const QString &path, QString *latitude, QString *longitude);
    // Exif DateTimeDigitized in the account's form ("2021/05/04 10:20:30"); "" when absent.
    static QString getImageDigitizedTime(const QByteArray &image);
    static QString getImageDigitizedTime(const QString &path);
    // Exif DateTimeOriginal, the same way.
    static QString getImageCapturedTime(const QByteArray &image);
    // TIFF Model; "" when absent.
    static QString getImageCapturedDeviceInfo(const QByteArray &image);
    static QString getImageCapturedDeviceInfo(const QString &path);
    // GPS AreaInformation; "" when absent.
    static QString getImageCapturedLocation(const QByteArray &image);

    // The three groups of values this reader knows, by the platform's key names; empty when the
    // image has none of the group.
    static QVariantMap getExifPropertiesFor(const QByteArray &image);
    static QVariantMap getGPSPropertiesFor(const QByteArray &image);
    static QVariantMap getTiffPropertiesFor(const QByteArray &image);

    // "2021:05:04 10:20:30" -> "2021/05/04 10:20:30"; "" when the text has no blank.
    static QString convertToAuthDateFormat(const QString &text);
    static QString ConvertToString(const QDateTime &date);
    static QDateTime ConvertToDate(const QString &text);

    // The file's bytes (a regular file, no link at its end, opened without waiting, at most
    // kMaxImageBytes); empty otherwise.
    static constexpr qint64 kMaxImageBytes = 256 * 1024 * 1024;
    static QByteArray readImage(const QString &path);
};
