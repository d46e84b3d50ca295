#include "tests/support/TestBundle.h"

#include "common/platform/MachineIdentity.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}
} // namespace

TEST(MachineIdentity, SerialIsAKeyedFormOfTheMachineId)
{
    TestBundle bundle;
    const QString idFile = bundle.pathForKey("MachineIdFilePath");
    EXPECT_TRUE(MachineIdentity::platformSerialNumber().isNull());
    writeText(idFile, "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    const QString serial = MachineIdentity::platformSerialNumber();
    EXPECT_TRUE(QRegularExpression("\\A[0-9A-F]{32}\\z").match(serial).hasMatch()) << serial.toStdString();
    EXPECT_NE(serial.toLower(), QString("3d1219c7c4c5404aaa1f6d2a48adfda4"));
    EXPECT_EQ(MachineIdentity::platformSerialNumber(), serial);
    writeText(idFile, "3d1219c7c4c5404aaa1f6d2a48adfda5\n");
    EXPECT_NE(MachineIdentity::platformSerialNumber(), serial);
    writeText(idFile, "uninitialized\n");
    EXPECT_TRUE(MachineIdentity::platformSerialNumber().isNull());
}

TEST(MachineIdentity, ComputerNameFromMachineInfoElseHostName)
{
    TestBundle bundle;
    writeText(bundle.pathForKey("HostNameFilePath"), "# static name\nstudio-host\n");
    EXPECT_EQ(MachineIdentity::localHostName(), QString("studio-host"));
    EXPECT_EQ(MachineIdentity::computerName(), QString("studio-host"));
    writeText(bundle.pathForKey("MachineInfoFilePath"),
              "CHASSIS=laptop\nPRETTY_HOSTNAME=\"John\\\"s \\\\ Mac (2)\"\n");
    EXPECT_EQ(MachineIdentity::computerName(), QString("John\"s \\ Mac (2)"));
    writeText(bundle.pathForKey("MachineInfoFilePath"), "PRETTY_HOSTNAME='Office Mac'\n");
    EXPECT_EQ(MachineIdentity::computerName(), QString("Office Mac"));
}

TEST(MachineIdentity, SystemFacts)
{
    EXPECT_FALSE(MachineIdentity::hardwareMachine().isEmpty());
    const QString version = MachineIdentity::systemVersion();
    if (!version.isNull()) {
        EXPECT_TRUE(QRegularExpression("\\A[0-9]+(\\.[0-9]+)*\\z").match(version).hasMatch())
            << version.toStdString();
    }
}
