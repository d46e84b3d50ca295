// The link and pattern shortcuts of texts: what a label shows and opens, and what a pattern finds.
#include "common/categories/Hyperlink.h"
#include "common/categories/StringRegExpMatcher.h"

#include <QUrlQuery>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

TEST(TextCategories, ALinkOpensItsWholeAddressAndShowsTheTextAsItIs)
{
    QUrl url(QStringLiteral("https://example.com/quarvel/static/reactivationRequest"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("user"), QStringLiteral("a&b <c>@example.com"));
    url.setQuery(query);
    const QString text = QStringLiteral("Contact \"support\" & <re-activate>");

    QXmlStreamReader html(hyperlinkFromStringWithURL(text, url));
    ASSERT_TRUE(html.readNextStartElement());
    EXPECT_EQ(html.name(), QStringLiteral("a"));
    const QUrl opened(html.attributes().value(QStringLiteral("href")).toString());
    EXPECT_EQ(opened.path(), url.path());
    EXPECT_EQ(QUrlQuery(opened).queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded),
              QStringLiteral("a&b <c>@example.com"));
    EXPECT_TRUE(
        html.attributes().value(QStringLiteral("style")).toString().contains(QStringLiteral("color:")));
    EXPECT_EQ(html.readElementText(), text);
    EXPECT_FALSE(html.hasError()) << html.errorString().toStdString();
}

TEST(TextCategories, PatternShortcutsMatchWithoutCaseAndABadPatternMatchesNothing)
{
    const QString line = QStringLiteral("Sent 12 FILES in 3 s");
    EXPECT_TRUE(matchedByPattern(line, QStringLiteral("[0-9]+ files")));
    EXPECT_FALSE(matchedByPattern(line, QStringLiteral("^files")));
    EXPECT_EQ(substringMatchedByPattern(line, QStringLiteral("[0-9]+ files")), QStringLiteral("12 FILES"));
    EXPECT_TRUE(substringMatchedByPattern(line, QStringLiteral("folders")).isNull());
    EXPECT_EQ(substringsCapturedByPattern(line, QStringLiteral("([0-9]+) files in ([0-9]+)")),
              (QStringList{QStringLiteral("12 FILES in 3"), QStringLiteral("12"), QStringLiteral("3")}));
    EXPECT_TRUE(substringsCapturedByPattern(line, QStringLiteral("(x)")).isEmpty());

    // A pattern that does not compile is no exception for the caller.
    EXPECT_FALSE(matchedByPattern(line, QStringLiteral("(files")));
    EXPECT_TRUE(substringMatchedByPattern(line, QStringLiteral("[")).isNull());
    EXPECT_TRUE(substringsCapturedByPattern(line, QStringLiteral("(")).isEmpty());
}
