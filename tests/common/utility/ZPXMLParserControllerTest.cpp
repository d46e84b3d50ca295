#include "common/utility/ZPXMLParserController.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(ZPXMLParserController, AttributesOfEveryElementThatHasThem)
{
    ZPXMLParserController collector(
        "<reply code=\"0\"><plain/><device name=\"d\" size=\"2\"><inner x=\"1\"/></device></reply>");
    collector.parseXML();
    EXPECT_EQ(collector.iTemArray(),
              QVariantList({QVariantMap{{"code", "0"}}, QVariantMap{{"name", "d"}, {"size", "2"}},
                            QVariantMap{{"x", "1"}}}));
    // A second parse without reset doubles the list.
    collector.parseXML();
    EXPECT_EQ(collector.iTemArray().size(), 6);
    collector.resetItems();
    EXPECT_TRUE(collector.iTemArray().isEmpty());
}

TEST(ZPXMLParserController, AccessPointsByDecodedNameLaterOnesWinning)
{
    ZPXMLParserController collector("<aps>"
                                    "<ap><SSID>My%20Home%20Wi-Fi</SSID><ip>10.0.0.2</ip></ap>"
                                    "<ap><SSID>Other</SSID><ip>10.0.0.3</ip></ap>"
                                    "<ap><SSID>My%20Home%20Wi-Fi</SSID><ip>10.0.0.9</ip></ap>"
                                    "<ap><SSID>NoAddress</SSID></ap>"
                                    "<ap><SSID>%ZZbad</SSID><ip>10.0.0.4</ip></ap>"
                                    "</aps>");
    collector.parseXML();
    EXPECT_EQ(collector.ssidIP(), QVariantMap({{"My Home Wi-Fi", "10.0.0.9"}, {"Other", "10.0.0.3"}}));
}

TEST(ZPXMLParserController, BrokenReplyKeepsWhatCameBefore)
{
    ZPXMLParserController collector("<a k=\"1\"><b k=\"2\"></a>");
    collector.parseXML();
    EXPECT_EQ(collector.iTemArray().size(), 2);
}
