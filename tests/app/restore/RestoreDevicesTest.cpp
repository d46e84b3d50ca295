#include "app/restore/RestoreDevices.h"

#include <gtest/gtest.h>

namespace {

const QList<RestoreDevices::Device> kDevices{{"D1", "desk"}, {"D2", "laptop"}, {"D3", "studio"}};

TEST(RestoreDevices, ChosenEntryAndThisComputerMark)
{
    const QVariantMap record{{"device_id", "D2"}, {"server_root", "D3"}};
    struct Case {
        const char *name;
        QVariantMap record;
        bool local;
        bool fromLogin;
        QString current;
        int chosen;
        QStringList titles;
    };
    const QList<Case> cases{
        {"sign-in prefers this computer", record, false, true, "D3", 1,
         {"desk", "laptop (This Computer)", "studio"}},
        {"later the device chosen before stays", record, false, false, "D3", 2,
         {"desk", "laptop (This Computer)", "studio"}},
        {"no choice yet: this computer", record, false, false, "", 1, {"desk", "laptop (This Computer)", "studio"}},
        {"local source marks the server root as well", record, true, false, "", 2,
         {"desk", "laptop (This Computer)", "studio (This Computer)"}},
        {"local sign-in takes the server root", record, true, true, "D1", 2,
         {"desk", "laptop (This Computer)", "studio (This Computer)"}},
        {"no device record: the one chosen before", {}, false, false, "D3", 2, {"desk", "laptop", "studio"}},
        {"no device record, nothing chosen: the first", {}, false, true, "", 0, {"desk", "laptop", "studio"}},
    };
    for (const Case &c : cases) {
        const RestoreDevices::Menu menu = RestoreDevices::menuFor(kDevices, c.record, c.local, c.fromLogin, c.current);
        EXPECT_EQ(menu.chosen, c.chosen) << c.name;
        EXPECT_EQ(menu.titles, c.titles) << c.name;
    }
    EXPECT_EQ(RestoreDevices::menuFor({}, record, false, true, "D1").chosen, -1);
}

} // namespace
