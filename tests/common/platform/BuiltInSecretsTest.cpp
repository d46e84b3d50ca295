#include "tests/support/TestBundle.h"

#include "common/platform/BuiltInSecrets.h"
#include "common/platform/PropertyList.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
const QString kBuiltIn = QStringLiteral("mango-tulip-fox-hum-bravo");

QString writeSecrets(const TestBundle &bundle, const QString &passphrase, mode_t mode)
{
    const QString path = bundle.pathForKey("BuiltInSecretsFilePath");
    EXPECT_TRUE(PropertyList::write(path, QVariantMap{{"ClientIdentityPassphrase", passphrase}}));
    chmod(QFile::encodeName(path).constData(), mode);
    return path;
}
} // namespace

TEST(BuiltInSecrets, BuiltInValueWithoutSettings)
{
    TestBundle bundle;
    EXPECT_EQ(BuiltInSecrets::clientIdentityPassphrase(), kBuiltIn);
}

TEST(BuiltInSecrets, PrivateSettingsFileReplacesTheBuiltInValue)
{
    TestBundle bundle;
    writeSecrets(bundle, "installed-passphrase", 0644);
    EXPECT_EQ(BuiltInSecrets::clientIdentityPassphrase(), QString("installed-passphrase"));
    EXPECT_EQ(BuiltInSecrets::value("OtherKey", "fixed"), QString("fixed"));
}

TEST(BuiltInSecrets, SettingsOthersCanWriteOrReachThroughALinkAreIgnored)
{
    TestBundle bundle;
    const QString path = writeSecrets(bundle, "planted", 0666);
    EXPECT_EQ(BuiltInSecrets::clientIdentityPassphrase(), kBuiltIn);
    chmod(QFile::encodeName(path).constData(), 0620);
    EXPECT_EQ(BuiltInSecrets::clientIdentityPassphrase(), kBuiltIn);

    const QString real = bundle.root() + "/elsewhere.plist";
    ASSERT_TRUE(QFile::rename(path, real));
    chmod(QFile::encodeName(real).constData(), 0600);
    ASSERT_TRUE(QFile::link(real, path));
    EXPECT_EQ(BuiltInSecrets::clientIdentityPassphrase(), kBuiltIn);
}
