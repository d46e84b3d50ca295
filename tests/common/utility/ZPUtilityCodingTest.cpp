#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"
#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"
#include "common/utility/urlEncode.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ZPUtilityCoding, MD4AgainstTheRfc1320Vectors)
{
    const QList<QPair<QString, QString>> vectors = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto &[text, digest] : vectors)
        EXPECT_EQ(ZPUtility::MD4HashOfString(text), digest) << text.toStdString();
    // The bytes count up to the first zero byte.
    EXPECT_EQ(ZPUtility::MD4HashOfString(QString::fromUtf8("abc\0def", 7)),
              QString("a448017aaf21d8525fc10ae87aa6729d"));
}

TEST(ZPUtilityCoding, HMACAgainstTheRfc2202And4231Vectors)
{
    const QString data = "what do ya want for nothing?";
    const QStringList expected = {
        "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
        "750c783e6ab0b503eaa86e310a5db738",
        "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
        "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
        "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaea"
        "b1a3"
        "4d4a6b4b636e070a38bce737",
        "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
    };
    for (int algorithm = 0; algorithm < expected.size(); ++algorithm)
        EXPECT_EQ(ZPUtility::HMACHashOfString(data, "Jefe", algorithm), expected.at(algorithm)) << algorithm;
    EXPECT_TRUE(ZPUtility::HMACHashOfString(data, "Jefe", 6).isNull());
    EXPECT_TRUE(ZPUtility::HMACHashOfString(data, "Jefe", -1).isNull());
}

TEST(ZPUtilityCoding, GzipReadsAKnownStreamAndRoundTrips)
{
    // "hello world" as Python's gzip writes it.
    EXPECT_EQ(ZPUtility::decompressedStringFromString("H4sIAAAAAAACA8tIzcnJVyjPL8pJAQCFEUoNCwAAAA=="),
              QString("hello world"));
    const QString text = QString("Grüße, ") + QString("x").repeated(10000);
    const QString compressed = ZPUtility::getCompressedStringFromString(text);
    const std::optional<QByteArray> raw = urlEncode::base64DecodeString(compressed);
    ASSERT_TRUE(raw.has_value());
    EXPECT_TRUE(raw->startsWith("\x1f\x8b\x08"));
    EXPECT_LT(raw->size(), 200);
    EXPECT_EQ(ZPUtility::decompressedStringFromString(compressed), text);
    EXPECT_TRUE(ZPUtility::decompressedStringFromString("bm90IGd6aXA=").isNull()); // "not gzip"
    EXPECT_TRUE(ZPUtility::decompressedStringFromString("***").isNull());
}

// A few kilobytes from outside that would unpack into more than the bound (4 MiB) are refused, not
// unpacked.
TEST(ZPUtilityCoding, GzipStopsAtItsBound)
{
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    const QByteArray atBound = ZPUtility::gzipData(zeros);
    ASSERT_LT(atBound.size(), 64 * 1024);
    EXPECT_EQ(ZPUtility::gunzipData(atBound).value_or(QByteArray()).size(), zeros.size());
    const QByteArray past = ZPUtility::gzipData(zeros + '\0');
    EXPECT_FALSE(ZPUtility::gunzipData(past).has_value());
    EXPECT_TRUE(ZPUtility::decompressedStringFromString(QString::fromLatin1(past.toBase64())).isNull());
}

TEST(ZPUtilityCoding, Base64AgainstTheRfc4648VectorsAndJsonInside)
{
    const QList<QPair<QByteArray, QString>> vectors = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
    for (const auto &[plain, encoded] : vectors) {
        EXPECT_EQ(urlEncode::base64EncodeData(plain), encoded);
        EXPECT_EQ(urlEncode::base64DecodeString(encoded).value_or("?"), plain);
    }
    EXPECT_EQ(ZPUtility::getBase64DecodedObjectFromString("eyJhIjpbMSwyXX0=").toMap(),
              QVariantMap({{"a", QVariantList({1, 2})}}));
    EXPECT_EQ(ZPUtility::getBase64DecodedObjectFromString("not base64!").toString(), QString("not base64!"));
    EXPECT_FALSE(ZPUtility::getBase64DecodedObjectFromString("Zm9vYmFy").isValid());
}

TEST(ZPUtilityCoding, Json)
{
    EXPECT_EQ(ZPUtility::getObjectFromJSONString("{\"k\":\"v\",\"n\":[1]}").toMap(),
              QVariantMap({{"k", "v"}, {"n", QVariantList({1})}}));
    EXPECT_EQ(ZPUtility::getObjectFromJSONString("[true]").toList(), QVariantList({true}));
    EXPECT_FALSE(ZPUtility::getObjectFromJSONString("{broken").isValid());
    EXPECT_EQ(ZPUtility::getJSONstringFromObject(QVariantMap{{"a", 1}, {"b", "x y"}}),
              QString("{\"a\":1,\"b\":\"x y\"}"));
    EXPECT_TRUE(ZPUtility::getJSONstringFromObject(QString("scalar")).isNull());
}

TEST(ZPUtilityCoding, FileDigests)
{
    QTemporaryDir folder;
    const QString path = folder.path() + "/f";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'a'));
    file.close();
    EXPECT_EQ(ZPUtility::MD5HashValueForFilepath(path), QString("cabe45dcc9ae5b66ba86600cca6b8ba8"));
    EXPECT_EQ(ZPUtility::get_File_checksum(path), QString("cabe45dcc9ae5b66ba86600cca6b8ba8"));
    EXPECT_EQ(ZPUtility::MD5HashValueForFilepath(folder.path() + "/missing"),
              QString("ERROR GETTING FILE MD5"));
    EXPECT_EQ(ZPUtility::get_File_checksum(folder.path() + "/missing"), QString(""));
    EXPECT_EQ(ZPUtility::hash_stringFromDigest(QByteArray("\x00\xff\x10", 3)), QString("00ff10"));
}

TEST(ZPUtilityCoding, TextAndNumbers)
{
    EXPECT_EQ(ZPUtility::appendZeroesToString("123"), QString(17, '0') + "123");
    EXPECT_TRUE(ZPUtility::appendZeroesToString(QString(20, '1')).isNull());
    EXPECT_TRUE(ZPUtility::appendZeroesToString(QString()).isNull());
    EXPECT_EQ(ZPUtility::removePrefixedZeroesFromString("000"), QString("0"));
    EXPECT_EQ(ZPUtility::removePrefixedZeroesFromString("0102"), QString("102"));
    EXPECT_TRUE(ZPUtility::removePrefixedZeroesFromString(QString()).isNull());
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ZPUtility::randomNumberBetween(7, 7), 7u);
        const quint32 n = ZPUtility::randomNumberBetween(3, 5);
        EXPECT_TRUE(n >= 3 && n <= 5);
    }
    const QString random = ZPUtility::randomStringOfLength(40);
    EXPECT_TRUE(QRegularExpression("^[A-Z0-9]{40}$").match(random).hasMatch());
    EXPECT_EQ(ZPUtility::randomStringOfLength(0), QString(""));

    EXPECT_EQ(ZPUtility::getVornOutFileName1("x \"quoted name\" y"), QString("\"quoted name\""));
    EXPECT_EQ(ZPUtility::getVornOutFileName1("a [b] c [d] e"), QString("[b] c [d]"));
    EXPECT_EQ(ZPUtility::getVornOutFileName1("nothing here"), QString(""));
    EXPECT_EQ(ZPUtility::getFileName("say \"hi\""), QString("\"hi\""));
    EXPECT_EQ(ZPUtility::getVornOutSpecialFileName("abc [x] tail"), QString("[x] tail"));
    EXPECT_EQ(ZPUtility::trimPath("Path /A/B", "/a/(b)"), QString("/A/B"));
    EXPECT_EQ(ZPUtility::trimSpecialPath("none", "x"), QString(""));
    EXPECT_EQ(ZPUtility::modifyZephaneUserName("MiXeD"), QString("mixed"));
}

TEST(ZPUtilityCoding, Dates)
{
    const QString seconds = ZPUtility::convertDateFormatToUnixWithIntegerType("03-04-2021 05:06:07");
    EXPECT_EQ(ZPUtility::convertDateFormatToGMT(seconds), QString("03-04-2021 05:06:07"));
    EXPECT_TRUE(ZPUtility::convertDateFormatToUnixWithIntegerType(QString()).isNull());
    EXPECT_TRUE(ZPUtility::convertDateFormatToGMT(QString()).isNull());
    EXPECT_TRUE(ZPUtility::compareDates("1600000000000000000", "1600000000000000000"));
    EXPECT_FALSE(ZPUtility::compareDates("1600000000000000000", "1600000001000000000"));
    EXPECT_FALSE(ZPUtility::compareDates(QString(), "1"));
    EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d\\.\\d{3}$")
                    .match(ZPUtility::getLogTimeWithMiliSeconds())
                    .hasMatch());
}

TEST(ZPUtilityCoding, WindowCentredOnTheSavedMainWindow)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    EXPECT_EQ(ZPUtility::centerFrameForWindowFrame(QRectF(0, 0, 200, 100)), QRectF());
    const QString preferences = ZPUtility::userPreferencePath() + "com.dezidizav.Quarvel.plist";
    QDir().mkpath(ZPUtility::userPreferencePath());
    ASSERT_TRUE(
        PropertyList::write(preferences, QVariantMap{{"NSWindow Frame MainWindow", "100 200 800 600"}}));
    EXPECT_EQ(ZPUtility::centerFrameForWindowFrame(QRectF(0, 0, 200, 100)), QRectF(400, 450, 200, 100));
}
