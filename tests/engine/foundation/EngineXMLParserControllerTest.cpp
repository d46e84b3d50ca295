#include "engine/foundation/EngineXMLParserController.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(EngineZPXMLParserController, ParsesOnceWhenMade)
{
    engine::EngineXMLParserController collector(
        "<list><item name=\"a\"/><plain/><item name=\"b\" size=\"1\"><ap><SSID>x</SSID></ap></item></list>");
    EXPECT_EQ(collector.mItemArray(),
              QVariantList({QVariantMap{{"name", "a"}}, QVariantMap{{"name", "b"}, {"size", "1"}}}));
    collector.setMItemArray({});
    EXPECT_TRUE(collector.iTemArray().isEmpty());
    engine::EngineXMLParserController broken("<a k=\"1\"><b k=\"2\"></a><c k=\"3\"/>");
    EXPECT_EQ(broken.mItemArray().size(), 2);
}
