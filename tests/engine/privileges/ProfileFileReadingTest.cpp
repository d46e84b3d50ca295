#include "tests/engine/privileges/PrivilegeFixture.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/operations/QuarvelSignInDetails.h"

#include <QFileInfo>

#include <unistd.h>

using namespace privilegetest;

// The engine reads a profile's files only as regular files of that profile's user, reached from
// its home without a link: whatever A plants in A's own folder never makes root read B's files.
TEST_F(PrivilegeTest, ProfileFilesAreReadOnlyAsTheProfileUsersOwnRegularFiles)
{
    const QString secretOfB = b.home + "/.local/share/Quarvel/secret.plist";
    ASSERT_TRUE(TestUsers::writeOwnedFile(b.user, secretOfB, PropertyList::toData(QVariantMap{{"k", "b"}})));
    const QString folderOfA = a.home + "/.local/share/Quarvel";
    const QString fileOfA = folderOfA + "/own.plist";
    ASSERT_TRUE(TestUsers::writeOwnedFile(a.user, fileOfA, PropertyList::toData(QVariantMap{{"k", "a"}})));
    const QString linkedOfA = folderOfA + "/linked.plist";
    ASSERT_TRUE(TestUsers::writeOwnedFile(a.user, linkedOfA, "x"));

    const auto asA = [&](const QString &name, const std::function<int()> &plant) {
        ::unlink(QFile::encodeName(folderOfA + "/" + name).constData());
        return TestUsers::runAs(a.user, plant);
    };
    struct Case {
        const char *name;
        std::function<int()> plant; // run as A
        const char *why;
    };
    const QByteArray target = QFile::encodeName(secretOfB);
    const QByteArray folderB = QFile::encodeName(b.home + "/.local/share/Quarvel");
    const Case cases[] = {
        {"link.plist",
         [&] {
             return ::symlink(target.constData(), QFile::encodeName(folderOfA + "/link.plist").constData());
         },
         "it is a link"},
        {"hard.plist",
         [&] {
             return ::link(QFile::encodeName(linkedOfA).constData(),
                           QFile::encodeName(folderOfA + "/hard.plist").constData());
         },
         "it has other names"},
        {"fifo.plist",
         [&] { return ::mkfifo(QFile::encodeName(folderOfA + "/fifo.plist").constData(), 0600); },
         "it is not a regular file"},
        {"via",
         [&] { return ::symlink(folderB.constData(), QFile::encodeName(folderOfA + "/via").constData()); },
         "folder \"via\" on the way is a link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(asA(c.name, c.plant), 0);
        const QString path = folderOfA + "/" + c.name + (QString(c.name) == "via" ? "/secret.plist" : "");
        const ProfileFiles::Content read = ProfileFiles::read(path, a.profile());
        EXPECT_FALSE(read.ok());
        EXPECT_TRUE(read.bytes.isEmpty());
        EXPECT_TRUE(read.error.startsWith(c.why)) << read.error.toStdString();
    }

    // A's file in B's place, root's file in A's folder, one too large, one outside the home.
    const QString ofRoot = folderOfA + "/root.plist";
    QFile rootFile(ofRoot);
    ASSERT_TRUE(rootFile.open(QIODevice::WriteOnly) && rootFile.write("<plist/>") > 0);
    rootFile.close();
    EXPECT_TRUE(ProfileFiles::read(secretOfB, a.profile()).error.contains("not below the home folder"));
    EXPECT_TRUE(ProfileFiles::read(ofRoot, a.profile()).error.contains("not to the profile's user"));
    EXPECT_TRUE(ProfileFiles::read(fileOfA, a.profile(), 4).error.contains("larger than"));
    EXPECT_TRUE(
        ProfileFiles::read(a.home + "/../" + b.profile() + "/.local/share/Quarvel/secret.plist", a.profile())
            .error.contains("not below the home folder"));
    EXPECT_TRUE(ProfileFiles::read(folderOfA + "/none.plist", a.profile()).missing);

    // The user's own plain file reads; so does a machine-wide file of the engine's, as a set read for
    // an operation of the profile may be.
    EXPECT_EQ(ProfileFiles::readDictionary(fileOfA, a.profile()).value("k"), "a");
    EXPECT_EQ(ProfileFiles::readPropertyList(fileOfA, a.profile()).toMap().value("k"), "a");
    EXPECT_FALSE(ProfileFiles::readPropertyList(folderOfA + "/link.plist", a.profile()).isValid());
    const QString machineWide = bundle->relocated("/var/lib/Quarvel/machine.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(machineWide).path()));
    ASSERT_TRUE(PropertyList::write(machineWide, QVariantList{"/set"}));
    EXPECT_EQ(ProfileFiles::readPropertyList(machineWide, a.profile()).toList(), QVariantList{"/set"});
    EXPECT_TRUE(daemonTrace().contains("Not reading " + folderOfA + "/link.plist of profile " + a.profile()));
}

// A plants a link to B's sign-in details where A's own would be: the engine neither signs A in with
// B's account nor hands B's stored credentials to an operation of A's.
TEST_F(PrivilegeTest, SignInThroughALinkToAnotherUsersDetailsIsRefused)
{
    ASSERT_TRUE(writeSignInDetails(b, b.account));
    const QString detailsOfB = b.accountFolderOfProfile() + "/LoginDetails.plist";
    const QString folderOfA = a.home + "/.local/share/Quarvel";
    ASSERT_EQ(TestUsers::runAs(a.user,
                               [&] {
                                   return ::symlink(
                                       QFile::encodeName(b.accountFolderOfProfile()).constData(),
                                       QFile::encodeName(folderOfA + "/" + b.account).constData());
                               }),
              0);
    EXPECT_TRUE(QuarvelSignInDetails::read(b.account, a.profile()).isEmpty());
    EXPECT_FALSE(QuarvelSignInDetails::read(b.account, b.profile()).isEmpty()) << "B's own road still reads";

    ASSERT_TRUE(connect(a));
    const QVariantMap claim{{"profileName", a.profile()}, {"quarvelUserName", b.account}};
    a.app.send("AutoLogin", claim);
    a.app.send("PingMessage", claim);
    a.app.send("clientCoreOperation", operationRequest(a, b.account, 0));
    ASSERT_TRUE(traceShows(QStringLiteral("Refused clientCoreOperation for account \"%1\"").arg(b.account)));
    EXPECT_TRUE(
        daemonTrace().contains(QStringLiteral("Refused AutoLogin for account \"%1\"").arg(b.account)));
    EXPECT_FALSE(controller->profileAccounts().entryOf(a.profile()));
    EXPECT_FALSE(UserDS::userDsObject()->socketOnProfile(a.profile()));
    EXPECT_TRUE(operations.isEmpty());
    EXPECT_EQ(ownerOf(detailsOfB), b.user.uid);
}
