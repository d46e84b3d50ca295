#include "tests/engine/remote/ConsoleFilesFixture.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/remote/ConsoleAdminLocks.h"
#include "engine/remote/ConsoleParentPolicy.h"
#include "engine/remote/ConsoleScheduleItems.h"

#include <zlib.h>

namespace {

QByteArray gzip(const QByteArray &plain)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(plain.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

class ConsoleParentPolicyTest : public ConsoleFilesFixture {
protected:
    void SetUp() override
    {
        ConsoleFilesFixture::SetUp();
        bundle.reset();
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")},
                        {QStringLiteral("CDPFilePath"), homes.path() + QStringLiteral("/engine/%@/CDP.plist")},
                        {QStringLiteral("ApplicationRootFolderPath"), homes.path() + QStringLiteral("/root")},
                        {QStringLiteral("NewInstall"), homes.path() + QStringLiteral("/root/NewInstall")},
                        {QStringLiteral("RemoteLoginCount"), homes.path() + QStringLiteral("/root/RemoteLoginCount.plist")},
                        {QStringLiteral("AdminRemoteInstallDetails"), homes.path() + QStringLiteral("/root/Install.plist")}});
        ASSERT_TRUE(QDir().mkpath(homes.path() + QStringLiteral("/root")));
        write(settingsFile(), QVariantMap{{kAccount, QVariantMap{{"AutoUpdate", 0}}}});
    }
    QString request() const { return data() + QStringLiteral("/remoteInstall"); }
    std::optional<QVariantMap> locks() const { return ConsoleAdminLocks(profile, QLatin1String(kAccount)).read(); }
};

} // namespace

TEST_F(ConsoleParentPolicyTest, TheLineFormIsDecodedAndGoesToTheNamedSubAccounts)
{
    const QString text = QStringLiteral("<pusers users=\"all\"/>\r\n"
                                        "<item type=\"set\" key=\"chk_update\" value=\"1\" id=\"3\"/>\r\n"
                                        "<item lousers=\"consoleuser\" key=\"0,5\"/>\r\n");
    const auto decoded = ConsoleParentPolicy::decode(QString::fromLatin1(gzip(text.toUtf8()).toBase64()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, text);
    EXPECT_FALSE(ConsoleParentPolicy::decode(QStringLiteral("not*base64")));

    const ConsoleParentPolicy policy(QStringLiteral("parent"));
    const QMap<QString, QStringList> subs{{QStringLiteral("ConsoleUser"), {profile}}};
    // "all": the items apply and no lock changes.
    policy.applyLinesTo(*decoded, subs);
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 1);
    EXPECT_FALSE(locks());

    // Named in the lock list only (and in the unlock list too): locked, nothing applied.
    policy.applyLinesTo(QStringLiteral("<p pusers=\"x\" v=\"other\"/>\r\n"
                                       "<item type=\"set\" key=\"fail_val\" value=\"9\" id=\"4\"/>\r\n"
                                       "<item lousers=\"other,consoleuser\" key=\"0,5\"/>\r\n"
                                       "<item ulusers=\"consoleuser\" key=\"0\"/>\r\n"
                                       "<item type=\"install\" id=\"2\"/>\r\n"),
                        subs);
    EXPECT_FALSE(entry().contains("NotifyFaiulreValue"));
    ASSERT_TRUE(locks());
    EXPECT_EQ(*locks(), (QVariantMap{{"chk_cdp", true}, {"chk_update", true}}));
    EXPECT_EQ(notes->toApplications.size(), 2 + 1);
    // The install line's users name none of the parent's sub-accounts.
    EXPECT_FALSE(QFileInfo::exists(request()));
}

TEST_F(ConsoleParentPolicyTest, TheXmlFormServesItsSubAccountInLowerCase)
{
    const QString xml = QStringLiteral(
        "<Admin><User id=\"consoleuser\">"
        "<chk_update type=\"set\" value=\"1\" id=\"5\"/>"
        "<freq type=\"sch\" value=\"2\" id=\"6\" bksetname=\"LocalBackupSet\"/>"
        "<freq type=\"sch\" value=\"3\" id=\"6\" bksetname=\"Default BackupSet\"/>"
        "<lock type=\"lock\" value=\"01\"/>"
        "<DefaultBackupSet type=\"bkpset\" value=\"x\" id=\"1\"/>"
        "<install type=\"install\" id=\"8\"/>"
        "</User><User id=\"someone\"><chk_update type=\"set\" value=\"0\" id=\"9\"/></User></Admin>");
    const auto parsed = ConsoleParentPolicy::parseDocument(xml);
    ASSERT_TRUE(parsed.contains("consoleuser"));
    EXPECT_TRUE(parsed["consoleuser"].contains("freq_LocalBackupSet"));
    EXPECT_FALSE(parsed["consoleuser"].contains("DefaultBackupSet"));

    QFile marker(homes.path() + QStringLiteral("/root/NewInstall"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    const ConsoleParentPolicy policy(QStringLiteral("parent"));
    policy.applyDocumentText(xml, QStringLiteral("ConsoleUser"), profile);
    EXPECT_EQ(entry().value("AutoUpdate").toInt(), 1);
    EXPECT_EQ(locks()->value("chk_7dayalert").toInt(), 1);
    const auto schedules = QuarvelScheduleFile(ConsoleScheduleItems::pathsFor(profile, QLatin1String(kAccount)).schedule).read();
    ASSERT_TRUE(schedules);
    EXPECT_EQ(schedules->size(), 2);
    // A fresh installation records the install id and installs nothing, now or later.
    EXPECT_FALSE(marker.exists());
    EXPECT_FALSE(QFileInfo::exists(request()));
    EXPECT_EQ(PropertyList::readDictionary(homes.path() + QStringLiteral("/root/Install.plist")).value("parent").toString(),
              QStringLiteral("8"));
    policy.applyDocumentText(xml, QStringLiteral("ConsoleUser"), profile);
    EXPECT_FALSE(QFileInfo::exists(request()));
}
