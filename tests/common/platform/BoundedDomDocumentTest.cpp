#include "common/platform/BoundedDomDocument.h"

#include <gtest/gtest.h>

namespace {

QByteArray nested(int depth, bool closed)
{
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    if (closed)
        for (int i = 0; i < depth; ++i)
            text += "</e>";
    return text;
}

} // namespace

TEST(BoundedDomDocument, DepthUpToTheBoundIsReadAndDeeperIsRefusedNamingTheSource)
{
    const Result<QDomDocument> deepest = BoundedDomDocument::parse(nested(512, true), QStringLiteral("x"));
    ASSERT_TRUE(deepest) << qPrintable(deepest.error());
    QDomElement innermost = deepest.value().documentElement();
    int levels = 1;
    while (!innermost.firstChildElement().isNull()) {
        innermost = innermost.firstChildElement();
        ++levels;
    }
    EXPECT_EQ(levels, 512);

    // Closed or not, and however deep: refused at the first level past the bound, without
    // building the tree (a million unclosed levels took Qt's own parser hours).
    for (const QByteArray &text : {nested(513, true), nested(1000000, false)}) {
        const Result<QDomDocument> refused = BoundedDomDocument::parse(text, QStringLiteral("/home/u/day.xml"));
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().startsWith(QStringLiteral("/home/u/day.xml is refused: its elements nest deeper "
                                                              "than 512 levels")))
            << qPrintable(refused.error());
    }

    // Wide is not deep, and a lower bound is the caller's to choose.
    QByteArray wide = "<r>";
    for (int i = 0; i < 10000; ++i)
        wide += "<e><f/></e>";
    wide += "</r>";
    EXPECT_TRUE(BoundedDomDocument::parse(wide, QStringLiteral("wide")));
    EXPECT_FALSE(BoundedDomDocument::parse(wide, QStringLiteral("wide"), 2));
}

TEST(BoundedDomDocument, MalformedTextIsRefusedWithTheParsersReason)
{
    const Result<QDomDocument> broken = BoundedDomDocument::parse("<r><a></r>", QStringLiteral("f.xml"));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().startsWith(QStringLiteral("f.xml is not well-formed XML: "))) << qPrintable(broken.error());
    EXPECT_FALSE(BoundedDomDocument::parse(QByteArray(), QStringLiteral("empty")));
}

TEST(BoundedDomDocument, ATreeThatWouldHoldFarMoreThanItsTextIsRefusedAndAnOrdinaryOneIsRead)
{
    // An element's first attribute costs Qt's DOM over two kilobytes: 200 KB of them would hold
    // half a gigabyte.
    QByteArray attributed = "<r>";
    while (attributed.size() < 200 * 1024)
        attributed += "<a b='1'/>";
    attributed += "</r>";
    const Result<QDomDocument> refused = BoundedDomDocument::parse(attributed, QStringLiteral("flood.xml"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains(QStringLiteral("would hold over"))) << qPrintable(refused.error());

    // Records of short fields, several megabytes of them, are read.
    QByteArray records = "<records>";
    while (records.size() < 4 * 1024 * 1024)
        records += "<record>\n<optype>1</optype>\n<files>12</files>\n<status>Completed</status>\n<alert></alert>\n</record>\n";
    records += "</records>";
    const Result<QDomDocument> read = BoundedDomDocument::parse(records, QStringLiteral("day.xml"));
    ASSERT_TRUE(read) << qPrintable(read.error());
    EXPECT_GT(read.value().documentElement().elementsByTagName(QStringLiteral("record")).size(), 40000);

    // A document type is refused before any entity is expanded.
    const Result<QDomDocument> typed =
        BoundedDomDocument::parse("<!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;&a;</r>", QStringLiteral("typed.xml"));
    ASSERT_FALSE(typed);
    EXPECT_TRUE(typed.error().startsWith(QStringLiteral("typed.xml is refused"))) << qPrintable(typed.error());
}
