#include "tests/support/HostileFiles.h"
#include "common/platform/PropertyListBounds.h"
#include "common/platform/PropertyList.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace HostileFiles;

QByteArray xmlPlist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

} // namespace

// What a user can put in a file the root engine reads must never reach libplist when it would end
// the process (an abort on NUL, a stack overflow on deep nesting, an expansion that never ends).
TEST(PropertyListBounds, HostileListsAreRefusedBeforeTheyAreParsed)
{
    std::vector<QByteArray> deepBinary;
    for (int i = 0; i < 50000; ++i)
        deepBinary.push_back(arrayOf({quint64(i + 1)}, 4));
    deepBinary.push_back(QByteArray(1, char(0x09)));
    // Forty levels of arrays that each name the next level twice: 2^40 objects once expanded.
    std::vector<QByteArray> fanOut;
    for (int i = 0; i < 40; ++i)
        fanOut.push_back(arrayOf({quint64(i + 1), quint64(i + 1)}));
    fanOut.push_back(QByteArray(1, char(0x08)));
    const QByteArray asciiNul = QByteArray(1, char(0x53)) + QByteArray("a\0b", 3);
    const QByteArray utf16Nul = QByteArray(1, char(0x62)) + QByteArray("\0a\0\0", 4);
    const QByteArray key = QByteArray(1, char(0x51)) + "k";
    const QByteArray deepXml = QByteArray("<array>").repeated(50000) + QByteArray("</array>").repeated(50000);
    QByteArray truncatedTrailer = binaryPlist({QByteArray(1, char(0x09))});
    truncatedTrailer.chop(4);
    QByteArray offsetPastTable = binaryPlist({QByteArray(1, char(0x09))});
    offsetPastTable.replace(9, 4, bigEndian(9999, 4));
    // One string of 8 KB characters through 64 x 64 references (64 MiB as UTF-16): few objects,
    // many bytes. Unused objects after them let an array hold that many references.
    const std::vector<QByteArray> filler(4096, QByteArray(1, char(0x09)));
    const auto padded = [&filler](std::vector<QByteArray> objects) {
        objects.insert(objects.end(), filler.begin(), filler.end());
        return objects;
    };
    std::vector<quint64> toInner(64, 1);
    std::vector<quint64> toString(64, 2);
    const QByteArray bigString = QByteArray(1, char(0x5F)) + char(0x12) + bigEndian(8192, 4) + QByteArray(8192, 's');

    struct Case {
        const char *what;
        QByteArray data;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"XML string with a NUL byte", xmlPlist(QByteArray("<string>a\0b</string>", 20)), "NUL"},
        {"XML key with a NUL reference", xmlPlist("<dict><key>a&#0;b</key><true/></dict>"), "NUL"},
        {"XML hex NUL reference", xmlPlist("<string>&#x000;</string>"), "NUL"},
        {"XML nested 50,000 deep",
         xmlPlist(QByteArray("<array>").repeated(50000) + QByteArray("</array>").repeated(50000)),
         "nested over"},
        // Closing tags that libplist skips must not pay for the nesting that follows them.
        {"XML nested 50,000 deep behind closing tags in an instruction",
         xmlPlist("<?x " + QByteArray("</a>").repeated(50000) + "?>" + deepXml), "nested over"},
        {"XML nested 50,000 deep behind closing tags in the document type",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [ " + QByteArray("</a>").repeated(50000) +
             " ]>\n<plist version=\"1.0\">" + deepXml + "</plist>\n",
         "nested over"},
        {"XML nested 50,000 deep inside an instruction of closing tags",
         xmlPlist("<array><?x " + QByteArray("</a>").repeated(50000) + "?>" + deepXml + "</array>"),
         "nested over"},
        // libplist ends a tag at the first ">" outside double quotes: an attribute holding "/>"
        // does not make the element empty, whatever a search for "/>" says.
        {"XML arrays with an attribute holding \"/>\" nested 50,000 deep",
         xmlPlist(QByteArray("<array a=\"/>\">").repeated(50000) + QByteArray("</array>").repeated(50000)),
         "nested over"},
        {"XML dictionaries with an attribute holding \"/>\" nested 50,000 deep",
         xmlPlist(QByteArray("<dict x=\"/>\"><key>k</key>").repeated(50000) +
                  QByteArray("</dict>").repeated(50000)),
         "nested over"},
        {"XML nested 50,000 deep behind a quoted \"?>\" in an instruction",
         xmlPlist("<?x a=\"?>" + QByteArray("</a>").repeated(50000) + "\"?>" + deepXml), "nested over"},
        {"XML nested 50,000 deep after an instruction \"<?>\", which ends at its own \"?\"",
         xmlPlist("<?>" + deepXml + "<?x ?>"), "nested over"},
        {"XML of 5,000,000 empty elements", xmlPlist("<array>" + QByteArray("<true/>").repeated(5000000) + "</array>"),
         "objects"},
        {"binary ASCII string with a NUL", binaryPlist({arrayOf({1}), asciiNul}), "NUL"},
        {"binary UTF-16 string with a NUL", binaryPlist({arrayOf({1}), utf16Nul}), "NUL"},
        {"binary key with a NUL",
         binaryPlist({QByteArray(1, char(0xD1)) + bigEndian(1, 2) + bigEndian(2, 2), asciiNul,
                      QByteArray(1, char(0x09))}),
         "NUL"},
        {"binary key that is no string",
         binaryPlist(
             {QByteArray(1, char(0xD1)) + bigEndian(1, 2) + bigEndian(1, 2), QByteArray(1, char(0x09))}),
         "not a string"},
        {"binary nested 50,000 deep", binaryPlist(deepBinary, 4), "nested over"},
        {"binary references expanding to 2^40 objects", binaryPlist(fanOut), "objects"},
        {"binary data object named 4,096 times", amplifyingPlist(), "would hold over"},
        {"binary string named 64 x 64 times",
         binaryPlist(padded({arrayOf(toInner), arrayOf(toString), bigString})), "would hold over"},
        {"binary reference past the objects", binaryPlist({arrayOf({7}), key}), "broken object"},
        {"binary offset past the table", offsetPastTable, "broken"},
        {"binary trailer cut short", truncatedTrailer, "broken"},
        {"binary string longer than the file",
         binaryPlist({QByteArray(1, char(0x5F)) + char(0x13) + bigEndian(quint64(1) << 40, 8)}),
         "broken object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        EXPECT_FALSE(PropertyListBounds().admits(c.data, &why));
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
        QString error;
        EXPECT_FALSE(PropertyList::fromData(c.data, &error).isValid());
        EXPECT_EQ(error, why);
    }
}

// Attributes and comments that only look like tags change nothing of what is read.
TEST(PropertyListBounds, AttributesAndCommentsReadAsLibplistTakesThem)
{
    const QByteArray data = xmlPlist("<array a=\"/>\"><!-- <array> --><string>x</string>"
                                     "<dict b=\"<\"><key>k</key><integer>1</integer></dict></array>");
    QString error;
    EXPECT_EQ(PropertyList::fromData(data, &error),
              QVariant(QVariantList{QStringLiteral("x"), QVariantMap{{QStringLiteral("k"), 1}}}))
        << error.toStdString();
}

TEST(PropertyListBounds, OrdinaryListsPassInBothFormats)
{
    QVariantMap nested{{"level", 1}};
    for (int i = 2; i <= 100; ++i)
        nested = QVariantMap{{"level", i}, {"inner", nested}};
    const QVariantMap value{{"name", QString::fromUtf8("Ünïcödé <&> \"quoted\"")},
                            {"data", QByteArray("\0\1\2", 3)},
                            {"list", QVariantList{1, 2.5, true, QStringLiteral("x")}},
                            {"uid", QVariant::fromValue(PlistUid{42})},
                            {"nested", nested},
                            {"comment-like", QStringLiteral("<!-- not a comment --> <![CDATA[ x ]]>")}};
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const QByteArray data = PropertyList::toData(value, format);
        QString why;
        EXPECT_TRUE(PropertyListBounds().admits(data, &why)) << why.toStdString();
        EXPECT_EQ(PropertyList::fromData(data), value);
    }
}

// A UTF-16 string of a binary list may hold a surrogate without its partner; read as it stands it
// could not be written back as it was read.
TEST(PropertyListBounds, UnpairedSurrogatesReadAsReplacementCharacters)
{
    QByteArray units;
    for (const char16_t unit :
         {u'a', char16_t(0xD83D), char16_t(0xDE00), char16_t(0xDC00), u'b', char16_t(0xD800)})
        units += bigEndian(unit, 2);
    const QVariant value = PropertyList::fromData(binaryPlist({QByteArray(1, char(0x66)) + units}));
    EXPECT_EQ(value, QVariant(QString::fromUtf16(u"a\U0001F600\uFFFDb\uFFFD")));
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary})
        EXPECT_EQ(PropertyList::fromData(PropertyList::toData(value, format)), value);
}

TEST(PropertyListBounds, SizeAndDepthAreSettable)
{
    PropertyListBounds small;
    small.maxBytes = 100;
    small.maxDepth = 2;
    QString why;
    EXPECT_FALSE(small.admits(xmlPlist("<string>" + QByteArray(200, 'x') + "</string>"), &why));
    EXPECT_TRUE(why.contains("over 100")) << why.toStdString();
    EXPECT_TRUE(small.admits("<plist><array><true/></array></plist>", &why)) << why.toStdString();
    EXPECT_FALSE(small.admits("<plist><array><array><true/></array></array></plist>", &why));
}

// The bytes a read holds are bounded by the file's size in both forms; a list that is only large
// passes the default bounds.
TEST(PropertyListBounds, HeldBytesFollowTheFileSize)
{
    PropertyListBounds tight;
    tight.minHeldBytes = 0;
    tight.heldBytesPerByte = 2;
    const QByteArray xml = xmlPlist("<string>" + QByteArray(4000, 'x') + "</string>");
    QString why;
    EXPECT_FALSE(tight.admits(xml, &why));
    EXPECT_TRUE(why.contains("would hold over")) << why.toStdString();
    tight.heldBytesPerByte = 4;
    EXPECT_TRUE(tight.admits(xml, &why)) << why.toStdString();

    const QVariantList large(2000, QVariant(QString(1000, QLatin1Char('y'))));
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        QString error;
        EXPECT_EQ(PropertyList::fromData(PropertyList::toData(large, format), &error), QVariant(large))
            << error.toStdString();
    }
}

TEST(PropertyListBounds, UidsKeepSixtyFourBitsInBothFormats)
{
    const QVariantList uids{QVariant::fromValue(PlistUid{0}), QVariant::fromValue(PlistUid{0xFFFFFFFFu}),
                            QVariant::fromValue(PlistUid{0x123456789ull}),
                            QVariant::fromValue(PlistUid{0xFFFFFFFFFFFFFFFFull})};
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary})
        EXPECT_EQ(PropertyList::fromData(PropertyList::toData(QVariantMap{{"uids", uids}}, format)),
                  (QVariantMap{{"uids", uids}}));
}
