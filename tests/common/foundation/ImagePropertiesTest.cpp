#include "tests/support/ExifFixture.h"

#include "common/foundation/ImageProperties.h"

#include <gtest/gtest.h>

using namespace exiffixture;

TEST(ImagePropertiesTest, FieldsFromTheExifBlock)
{
    const QByteArray full = exifBlock("Camera X", "2021:05:04 10:20:30", true);
    // Offset where the GPS directory begins: cutting there keeps the model and the time.
    const qsizetype gpsStart = full.size() - ifdSize({{0x0001, 2, 2, ascii("N")},
                                                      {0x0002, 5, 3, rationals({{37, 1}, {46, 1}, {2994, 100}})},
                                                      {0x0003, 2, 2, ascii("W")},
                                                      {0x0004, 5, 3, rationals({{122, 1}, {25, 1}, {0, 1}})}});
    const struct {
        const char *name;
        QByteArray image;
        QString time, latitude, longitude, model;
    } cases[] = {
        {"all fields", jpegWith(full), QStringLiteral("2021/05/04 10:20:30"), QStringLiteral("37.774983"),
         QStringLiteral("122.416667"), QStringLiteral("Camera X")},
        {"model only", jpegWith(exifBlock("X", nullptr, false)), {}, {}, {}, QStringLiteral("X")},
        {"time without a blank", jpegWith(exifBlock(nullptr, "2021:05:04", false)), {}, {}, {}, {}},
        {"truncated in the GPS directory", jpegWith(full, gpsStart + 10), QStringLiteral("2021/05/04 10:20:30"),
         {}, {}, QStringLiteral("Camera X")},
        {"truncated in the first directory", jpegWith(full, 12), {}, {}, {}, {}},
        {"no Exif block", jpegWith(QByteArray()), {}, {}, {}, {}},
        {"not an image", QByteArray("plain text"), {}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageProperties::getImageDigitizedTime(c.image), c.time);
        const ImageProperties::Location location = ImageProperties::getGPSLocation(c.image);
        EXPECT_EQ(location.latitude, c.latitude);
        EXPECT_EQ(location.longitude, c.longitude);
        EXPECT_EQ(ImageProperties::getImageCapturedDeviceInfo(c.image), c.model);
    }
    const QVariantMap gps = ImageProperties::getGPSPropertiesFor(jpegWith(full));
    EXPECT_EQ(gps.value(QStringLiteral("LatitudeRef")).toString(), QStringLiteral("N"));
    EXPECT_EQ(gps.value(QStringLiteral("LongitudeRef")).toString(), QStringLiteral("W"));
}

TEST(ImagePropertiesTest, AuthDateFormat)
{
    EXPECT_EQ(ImageProperties::convertToAuthDateFormat(QStringLiteral("2021:05:04 10:20:30")),
              QStringLiteral("2021/05/04 10:20:30"));
    EXPECT_EQ(ImageProperties::convertToAuthDateFormat(QStringLiteral("2021:05:04")), QString());
    EXPECT_EQ(ImageProperties::convertToAuthDateFormat(QString()), QString());
}
