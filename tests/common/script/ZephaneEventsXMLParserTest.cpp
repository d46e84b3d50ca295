#include "common/script/ZephaneEventsXMLParser.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct Events : ZephaneEventsXMLParserDelegate {
    void parsedData(const QVariantMap &data) override { log << QVariant(data); }
    void parsedListingOutput(const QVariantList &items) override { log << QVariant(items); }
    void parseError(const QString &description, const QByteArray &data) override
    {
        errors << description;
        errorData = data;
    }
    QVariantList log;
    QStringList errors;
    QByteArray errorData;
};

// Answers parsedData only.
struct DataOnly : ZephaneEventsXMLParserDelegate {
    void parsedData(const QVariantMap &data) override { log << QVariant(data); }
    QVariantList log;
};

} // namespace

TEST(ZephaneEventsXMLParser, RootAttributesAtTheClosingTag)
{
    ZephaneEventsXMLParser parser;
    Events events;
    parser.setDelegate(&events);
    parser.parseXMLFile("<root message=\"SUCCESS\" plan=\"Pro\"><x/></root>");
    ASSERT_EQ(events.log.size(), 1);
    EXPECT_EQ(events.log.first().toMap(), QVariantMap({{"message", "SUCCESS"}, {"plan", "Pro"}}));
    EXPECT_TRUE(events.errors.isEmpty());
}

TEST(ZephaneEventsXMLParser, TreeGivesItsAttributesThenTheItems)
{
    ZephaneEventsXMLParser parser;
    Events events;
    parser.setDelegate(&events);
    parser.parseXMLFile(
        "<tree path=\"/a\">\n  <item name=\"1\"/>\n  <item name=\"2\"/>\n  <item name=\"3\"/>\n</tree>");
    ASSERT_EQ(events.log.size(), 2);
    EXPECT_EQ(events.log.at(0).toMap(), QVariantMap({{"path", "/a"}}));
    EXPECT_EQ(events.log.at(1).toList(), QVariantList({QVariantMap{{"name", "1"}}, QVariantMap{{"name", "2"}},
                                                       QVariantMap{{"name", "3"}}}));
}

TEST(ZephaneEventsXMLParser, TextBecomesAnEntryUnlessItIsIndentation)
{
    ZephaneEventsXMLParser parser;
    Events events;
    parser.setDelegate(&events);
    parser.parseXMLFile("<notification>\n  <status>OK</status>\n  <message1 id=\"7\"/>\n</notification>");
    ASSERT_EQ(events.log.size(), 1);
    EXPECT_EQ(events.log.first().toList(),
              QVariantList({QVariantMap{{"status", "OK"}}, QVariantMap{{"id", "7"}}}));
}

TEST(ZephaneEventsXMLParser, EntriesAccumulateUntilReset)
{
    ZephaneEventsXMLParser parser;
    Events events;
    parser.setDelegate(&events);
    parser.parseXMLFile("<tree><item a=\"1\"/></tree>");
    parser.parseXMLFile("<tree><item a=\"2\"/></tree>");
    EXPECT_EQ(events.log.last().toList().size(), 2);
    parser.resetArray();
    parser.parseXMLFile("<tree><item a=\"3\"/></tree>");
    EXPECT_EQ(events.log.last().toList(), QVariantList({QVariantMap{{"a", "3"}}}));
}

TEST(ZephaneEventsXMLParser, ListingsOnlyForADelegateThatTakesThem)
{
    ZephaneEventsXMLParser parser;
    DataOnly delegate;
    parser.setDelegate(&delegate);
    parser.parseXMLFile("<tree t=\"1\"><item a=\"1\"/></tree>");
    parser.parseXMLFile("<notification><item a=\"2\"/></notification>");
    EXPECT_EQ(delegate.log, QVariantList({QVariantMap{{"t", "1"}}}));
}

TEST(ZephaneEventsXMLParser, MalformedReplyReportsAfterWhatCameBefore)
{
    ZephaneEventsXMLParser parser;
    Events events;
    parser.setDelegate(&events);
    const QByteArray reply = "<list><accountconfigure message=\"SUCCESS\"></accountconfigure><item a=\"1\"";
    parser.parseXMLFile(reply);
    ASSERT_EQ(events.log.size(), 1);
    EXPECT_EQ(events.log.first().toMap(), QVariantMap({{"message", "SUCCESS"}}));
    ASSERT_EQ(events.errors.size(), 1);
    EXPECT_EQ(events.errorData, reply);
}

// Replies from whoever answers in the service's name: entities are never expanded, and the
// entries kept stay within a few times the reply's size however it is cut into tokens.
TEST(ZephaneEventsXMLParser, AReplyThatWouldExpandOrMultiplyIsRefusedWithAnError)
{
    QByteArray laughs = "<!DOCTYPE tree [<!ENTITY l0 \"0123456789\">";
    for (int level = 1; level < 8; ++level)
        laughs += "<!ENTITY l" + QByteArray::number(level) + " \"" +
                  QByteArray("&l" + QByteArray::number(level - 1) + ";").repeated(10) + "\">";
    laughs += "]><tree path=\"&l7;\">" + QByteArray("<item name=\"&l7;\"/>").repeated(10) + "</tree>";
    // Every text token an entry: 4 MB of them once held 230 MB.
    const QByteArray tokens = "<notification>" + QByteArray("<i>x</i>").repeated(512 * 1024) + "</notification>";
    struct Case {
        const char *what;
        QByteArray reply;
        const char *error;
    };
    for (const Case &c : {Case{"entities", laughs, "entity"}, Case{"many small texts", tokens, "would hold over"}}) {
        SCOPED_TRACE(c.what);
        ZephaneEventsXMLParser parser;
        Events events;
        parser.setDelegate(&events);
        parser.parseXMLFile(c.reply);
        ASSERT_EQ(events.errors.size(), 1);
        EXPECT_TRUE(events.errors.first().contains(QLatin1String(c.error))) << qPrintable(events.errors.first());
        // What was kept before the refusal: no text longer than the reply's own, and entries of at
        // most some hundred bytes each within the bound.
        qint64 characters = 0;
        for (const QVariant &entry : parser.item())
            for (const QVariant &value : entry.toMap())
                characters += value.toString().size();
        EXPECT_LE(characters, c.reply.size());
        EXPECT_LE(qint64(parser.item().size()) * 100, 4 * 1024 * 1024 + 8 * c.reply.size());
        for (const QVariant &value : parser.myData())
            EXPECT_LE(value.toString().size(), 100);
    }
}
