// The engine's side of a software update: the request, setup and signature a profile's monitor
// left in its own folder, taken with the user's rights and checked in the engine's copy.
#include "engine/foundation/UpdateHandOver.h"

#include "tests/support/TestBundle.h"
#include "tests/support/TestSigning.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString kProfile = QStringLiteral("handoveruser");
const QString kSetup = QStringLiteral("Quarvel-2.0.0.deb");

class UpdateHandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine,
                                              QVariantMap{{"ProfileHomeFolderPath", homes.path() + "/%@"}});
        reloadZPLocalizedStringTable();
        keys = TestSigning::makeKeyPair();
        ASSERT_TRUE(TestSigning::writeFile(bundle->pathForKey(QStringLiteral("UpdatePublicKeyPath")), keys.publicPem));
        folder = UpdateHandOver::folderForProfile(kProfile);
        ASSERT_EQ(folder, homes.path() + "/" + kProfile + "/.local/share/Quarvel/Update");
        engineFolder = bundle->root() + QStringLiteral("/engine-update");
    }
    void TearDown() override { reloadZPLocalizedStringTable(); }

    // What the monitor leaves: the request, the setup and its signature.
    void leave(const QVariantMap &request, const QByteArray &setup, const QByteArray &signature)
    {
        const QString stem = folder + QStringLiteral("/Quarvel-2.0.0/");
        ASSERT_TRUE(QDir().mkpath(stem));
        ASSERT_TRUE(PropertyList::write(folder + QStringLiteral("/checkfile.plist"), request));
        ASSERT_TRUE(TestSigning::writeFile(stem + kSetup, setup, 0600));
        ASSERT_TRUE(TestSigning::writeFile(stem + kSetup + QStringLiteral(".sig"), signature, 0600));
    }

    QTemporaryDir homes;
    std::unique_ptr<TestBundle> bundle;
    TestSigning::KeyPair keys;
    QString folder;
    QString engineFolder;
    const QByteArray package = QByteArray("package bytes ") + QByteArray(4096, 'p');
    const QVariantMap silent{{"InstallType", "SilentInstall"}, {"SetupName", kSetup}};
};

} // namespace

TEST_F(UpdateHandOverTest, AVerifiedSetupIsInstalledFromTheEnginesOwnCopy)
{
    EXPECT_FALSE(UpdateHandOver::take(kProfile, engineFolder)) << "no request, nothing to do";

    leave(silent, package, TestSigning::sign(keys.privatePem, package));
    const auto request = UpdateHandOver::take(kProfile, engineFolder, ::geteuid());
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->ok()) << qPrintable(request->error);
    EXPECT_EQ(request->installType, QStringLiteral("SilentInstall"));
    EXPECT_EQ(request->checkedSetup, engineFolder + "/" + kSetup);
    QFile copy(request->checkedSetup);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), package);
    EXPECT_EQ(int(QFileInfo(engineFolder).permissions() & 0x7077), 0x7000);
}

TEST_F(UpdateHandOverTest, WhatDoesNotVerifyOrNamesAnotherPlaceIsRefused)
{
    QByteArray changed = package;
    changed[3] = 'X';
    const TestSigning::KeyPair other = TestSigning::makeKeyPair();
    const struct {
        const char *what;
        QVariantMap request;
        QByteArray setup, signature;
    } cases[] = {
        {"one byte changed", silent, changed, TestSigning::sign(keys.privatePem, package)},
        {"signed with another key", silent, package, TestSigning::sign(other.privatePem, package)},
        {"no signature", silent, package, QByteArray()},
        {"a setup name leaving the folder", {{"InstallType", "Default"}, {"SetupName", "../../x.deb"}}, package,
         TestSigning::sign(keys.privatePem, package)},
        {"an unknown install type", {{"InstallType", "Run"}, {"SetupName", kSetup}}, package,
         TestSigning::sign(keys.privatePem, package)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        leave(c.request, c.setup, c.signature);
        const auto request = UpdateHandOver::take(kProfile, engineFolder, ::geteuid());
        ASSERT_TRUE(request);
        EXPECT_FALSE(request->ok());
        EXPECT_TRUE(request->checkedSetup.isEmpty());
        EXPECT_FALSE(QFile::exists(engineFolder + "/" + kSetup)) << "no unchecked copy stays";
    }

    // A setup that is a link to a file elsewhere is not read through it.
    QTemporaryDir elsewhere;
    const QString planted = elsewhere.filePath(QStringLiteral("planted.deb"));
    ASSERT_TRUE(TestSigning::writeFile(planted, package, 0600));
    leave(silent, package, TestSigning::sign(keys.privatePem, package));
    const QString setup = folder + QStringLiteral("/Quarvel-2.0.0/") + kSetup;
    ASSERT_TRUE(QFile::remove(setup));
    ASSERT_TRUE(QFile::link(planted, setup));
    const auto linked = UpdateHandOver::take(kProfile, engineFolder, ::geteuid());
    ASSERT_TRUE(linked);
    EXPECT_FALSE(linked->ok());
}
