#include "tests/support/QtPrinters.h"

#include "common/utility/urlEncode.h"

#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

namespace {
// The header text inside an encoding: pad digit, ten-digit length, swapped padded text.
QString headerOf(const QString &encoded)
{
    const auto outer = urlEncode::base64DecodeString(encoded);
    EXPECT_TRUE(outer.has_value());
    const auto inner = urlEncode::base64DecodeString(urlEncode::swapCharsToDec(QString::fromUtf8(*outer)));
    EXPECT_TRUE(inner.has_value());
    return QString::fromUtf8(*inner);
}
} // namespace

TEST(urlEncode, ChannelEncodingPadsAndRoundTrips)
{
    struct Case {
        QString text;
        QString webSockPrefix; // pad digit and length of the web-socket variant
        QString prefix;
    };
    const QList<Case> cases = {
        {"a", "30000000001", "30000000001"},
        {"abcd", "00000000004", "40000000004"},
        {"abcde", "30000000005", "30000000005"},
        {"<item type=\"Settings\"/>", "10000000023", "10000000023"},
    };
    for (const Case &c : cases) {
        const QString encoded = urlEncode::encodePerRequirement(c.text);
        const QString webSock = urlEncode::encodePerRequirementForWebSock(c.text);
        EXPECT_TRUE(headerOf(encoded).startsWith(c.prefix)) << c.text.toStdString();
        EXPECT_TRUE(headerOf(webSock).startsWith(c.webSockPrefix)) << c.text.toStdString();
        const qsizetype pad = c.prefix.left(1).toInt();
        EXPECT_EQ(urlEncode::swapCharsToDec(headerOf(encoded).mid(11)), c.text + QString(pad, '#'));
        EXPECT_EQ(urlEncode::decodePerRequirement(encoded), c.text);
        EXPECT_EQ(urlEncode::decodePerRequirement(webSock), c.text);
        // Only the base64 alphabet goes into URLs and form bodies.
        EXPECT_TRUE(QRegularExpression("\\A[A-Za-z0-9+/=]+\\z").match(encoded).hasMatch());
    }
}

TEST(urlEncode, NoTextGivesNoText)
{
    EXPECT_EQ(urlEncode::encodePerRequirement(QString()), QString(""));
    EXPECT_EQ(urlEncode::encodePerRequirement(""), QString(""));
    EXPECT_EQ(urlEncode::decodePerRequirement(QString()), QString(""));
    EXPECT_FALSE(urlEncode::decodePerRequirement("").isNull());
}

TEST(urlEncode, TextBeyondAsciiAndSplitSurrogatePairsRoundTrip)
{
    // The swap moves units of a pair apart; the text must still come back whole.
    for (const QString &text :
         {QString("Grüße/файл.txt"), QString("a😀b"), QString("😀😀😀"), QString("x\u2013y")}) {
        EXPECT_EQ(urlEncode::decodePerRequirement(urlEncode::encodePerRequirement(text)), text);
        EXPECT_EQ(urlEncode::decodePerRequirement(urlEncode::encodePerRequirementForWebSock(text)), text);
    }
}

TEST(urlEncode, ForeignTextIsRefused)
{
    for (const QString &text :
         {QString("not base64!"), QString("QUJD"), urlEncode::base64EncodeData("12345")}) {
        bool ok = true;
        EXPECT_EQ(urlEncode::decodePerRequirement(text, &ok), QString("")) << text.toStdString();
        EXPECT_FALSE(ok) << text.toStdString();
    }
    // A body shorter than the header says.
    const QString shortBody = urlEncode::base64EncodeData(
        urlEncode::swapCharsToEnc(urlEncode::base64EncodeData("30000000009abcd")).toUtf8());
    bool ok = true;
    urlEncode::decodePerRequirement(shortBody, &ok);
    EXPECT_FALSE(ok);
}

TEST(urlEncode, SwapIsAPermutationOfWholeGroups)
{
    const QString swapped = urlEncode::swapCharsToEnc("abcdefghij");
    EXPECT_EQ(swapped.size(), 8);
    EXPECT_NE(swapped, QString("abcdefgh"));
    QString sorted = swapped.left(4);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, QString("abcd"));
    EXPECT_EQ(urlEncode::swapCharsToDec(swapped), QString("abcdefgh"));
}

TEST(urlEncode, Base64)
{
    EXPECT_EQ(urlEncode::base64EncodeData(QByteArray()), QString(""));
    EXPECT_EQ(urlEncode::base64EncodeData("a"), QString("YQ=="));
    EXPECT_EQ(urlEncode::base64EncodeData("ab"), QString("YWI="));
    EXPECT_EQ(urlEncode::base64EncodeData(QByteArray(100, 'x')).size(), 4 * 34);
    EXPECT_EQ(urlEncode::base64DecodeString("YW\nJj\r\nZA= =").value(), QByteArray("abcd"));
    EXPECT_EQ(urlEncode::base64DecodeString("YQ").value(), QByteArray("a"));
    EXPECT_EQ(urlEncode::base64DecodeString("").value(), QByteArray());
    EXPECT_FALSE(urlEncode::base64DecodeString("Y").has_value());
    EXPECT_FALSE(urlEncode::base64DecodeString("YQ*=").has_value());
    EXPECT_FALSE(urlEncode::base64DecodeString("YQé=").has_value());
    EXPECT_FALSE(urlEncode::base64DecodeString(QString()).has_value());
}

TEST(urlEncode, ServerTimeToken)
{
    for (qint64 seconds : {qint64(1000000000), qint64(1700000000), qint64(1234567890), qint64(9999999999)}) {
        const QString token = urlEncode::encryptServerTime(seconds);
        EXPECT_EQ(token.size(), 16);
        EXPECT_NE(token, QString::number(seconds) + "000000");
        EXPECT_EQ(urlEncode::decrtyptServerTime(token), QString::number(seconds));
        // Decoding and encoding again gives the same token.
        EXPECT_EQ(urlEncode::encryptServerTime(urlEncode::decrtyptServerTime(token).toLongLong()), token);
    }
}
