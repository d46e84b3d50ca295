// The uninstaller's request to end the engine: only the engine's own closed file with
// "KILLDAEMON" true ends it, and the request is gone afterwards.
#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"
#include "engine/shell/UninstallRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <unistd.h>

TEST(UninstallRequest, OnlyTheEnginesOwnClosedRequestEndsIt)
{
    TestBundle bundle;
    const QString folder = bundle.root() + QStringLiteral("/uninstall");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString request = folder + QStringLiteral("/Uninstall");
    int quits = 0;
    const auto look = [&] {
        return UninstallRequest::checkKillForUninstall(request, geteuid(), QString(), [&] { ++quits; });
    };
    const QFileDevice::Permissions closed = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    struct Case {
        const char *name;
        QVariant kill;
        QFileDevice::Permissions mode;
        uid_t owner;
    };
    const Case kept[] = {
        {"no request", {}, closed, geteuid()},
        {"asks to keep running", false, closed, geteuid()},
        {"others may write it", true, closed | QFileDevice::WriteOther, geteuid()},
        {"another owner's file", true, closed, geteuid() + 1},
    };
    for (const Case &c : kept) {
        SCOPED_TRACE(c.name);
        QFile::remove(request);
        if (c.kill.isValid()) {
            ASSERT_TRUE(PropertyList::write(request, QVariantMap{{QStringLiteral("KILLDAEMON"), c.kill}}));
            ASSERT_TRUE(QFile::setPermissions(request, c.mode));
        }
        EXPECT_FALSE(UninstallRequest::checkKillForUninstall(request, c.owner, QString(), [&] { ++quits; }));
        EXPECT_EQ(QFileInfo::exists(request), c.kill.isValid());
    }
    EXPECT_EQ(quits, 0);

    QFile::remove(request);
    ASSERT_TRUE(PropertyList::write(request, QVariantMap{{QStringLiteral("KILLDAEMON"), true}}));
    ASSERT_TRUE(QFile::setPermissions(request, closed));
    EXPECT_TRUE(look());
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(QFileInfo::exists(request));
}
