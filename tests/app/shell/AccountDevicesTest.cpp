// The account's device list as the engine's "--list-device" run answers it.
#include "tests/app/shell/ShellTestSupport.h"

#include "app/shell/QVAccountDevices.h"

#include <gtest/gtest.h>

namespace {

TEST(AccountDevices, EachDeviceLineBecomesAnIdentifierAndNicknamePair)
{
    shelltest::ensureApplication();
    struct Case {
        const char *name;
        QString out, err;
        QVariantList devices;
    };
    const QString two = QStringLiteral("<item device_id=\"DEV1\" nick_name=\"Office &amp; Home\"/>\n"
                                       "<item device_id=\"DEV2\" nick_name=\"\"/>\n");
    const Case cases[] = {
        {"two computers, entities decoded, an empty nickname kept", two, {},
         {QVariantList{"DEV1", "Office & Home"}, QVariantList{"DEV2", ""}}},
        {"a line without a device and other text are skipped",
         "qvorn: connected\n<item nick_name=\"lost\"/>\n<item device_id=\"DEV3\" nick_name=\"Mac\"/>\n", {},
         {QVariantList{"DEV3", "Mac"}}},
        {"no computers", {}, {}, {}},
        {"a failed run answers nothing, whatever it printed", two, "qvorn error: Invalid username or password", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVAccountDevices::devicesOf(c.out, c.err), c.devices);
    }
}

} // namespace
