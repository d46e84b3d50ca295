#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/account/ZPUtility.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/BuiltInSecrets.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPException.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/platform/ZipArchive.h"
#include "common/utility/URLComponentCipher.h"
#include "common/utility/urlEncode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QString userFile(const QString &key, const QString &user)
{
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), {user}));
}

// The files written when the key is stored at sign-in.
void storeKeyAndCheckFiles(const QString &user, const QByteArray &key)
{
    const QString base = userFile("EncKeyPath", user);
    TestFiles::write(base + "ENCL", key);
    TestFiles::write(base + "ENCL.chk", ZPUtility::md5HashOfFilePath(base + "ENCL").toUtf8());
    TestFiles::write(userFile("UserFolder", user) + "/" + user + ".chk",
                     ZPUtility::md5HashOfString(user).toUtf8());
}

void setMachineId(const TestBundle &bundle, const QString &id)
{
    ASSERT_TRUE(
        PropertyList::write(bundle.pathForKey("RootMachineInfoPath"), QVariantMap{{"machineId", id}}));
}

QString trustFile(const QString &user, const QString &name)
{
    return ZPLoggerSupport::stringWithFormat(ZPLocalizedString("macInfoPath"), {user, name});
}

void makeAccountFolder(const QString &user)
{
    QDir().mkpath(QFileInfo(trustFile(user, "x")).absolutePath());
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

TEST(ZPUtilityCrypto, DigestsAndBase64)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    EXPECT_EQ(ZPUtility::md5HashOfString("abc"), QString("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(ZPUtility::md5HashOfString(""), QString("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(ZPUtility::md5HashOfString(QString("abc") + QChar(0) + "def"),
              QString("900150983cd24fb0d6963f7d28e17f72"))
        << "up to the first zero character";
    EXPECT_EQ(ZPUtility::md5HashOfString(QString::fromUtf8("é")),
              QString("66ddcd97cfdeabb2f6fb8a999b4bc76f"));

    const QString file = bundle.root() + "/abc.txt";
    TestFiles::write(file, "abc");
    EXPECT_EQ(ZPUtility::md5HashOfFilePath(file), QString("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(ZPUtility::md5HashOfFilePath(bundle.root() + "/missing"), QString(""));
    EXPECT_EQ(ZPUtility::md5HashOfFilePath(bundle.root()), QString("d41d8cd98f00b204e9800998ecf8427e"));

    EXPECT_EQ(ZPUtility::getBase64EncodedStringFromString("abc"), QString("YWJj"));
    EXPECT_EQ(ZPUtility::getBase64EncodedStringFromString("ab"), QString("YWI="));
    EXPECT_EQ(ZPUtility::getBase64EncodedStringFromString(QString::fromUtf8("é")), QString("w6k="));
}

TEST(ZPUtilityCrypto, StringEncodeForTheTransferEngine)
{
    EXPECT_EQ(urlEncode::encodePerRequirementForCLUEncoding("abc"), QString("TVRBd01EQXdNREF3TUROaFltTWo="));
    const auto inner = [](const QString &encoded) {
        return QString::fromUtf8(QByteArray::fromBase64(QByteArray::fromBase64(encoded.toLatin1())));
    };
    EXPECT_EQ(inner(urlEncode::encodePerRequirementForCLUEncoding("abc")), QString("10000000003abc#"));
    EXPECT_EQ(inner(urlEncode::encodePerRequirementForCLUEncoding("abcd")), QString("40000000004abcd####"));
    EXPECT_EQ(inner(urlEncode::encodePerRequirementForCLUEncoding("abcde")), QString("30000000005abcde###"));
    EXPECT_EQ(urlEncode::encodePerRequirementForCLUEncoding(QString()), QString(""));
    EXPECT_EQ(urlEncode::encodePerRequirementForCLUEncoding(""), QString(""));
}

TEST(ZPUtilityCrypto, RandomBytes)
{
    const QByteArray a = ZPUtility::randomDataOfLength(32);
    const QByteArray b = ZPUtility::randomDataOfLength(32);
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, b);
    EXPECT_TRUE(ZPUtility::randomDataOfLength(0).isEmpty());
}

TEST(ZPUtilityCrypto, AesAgainstKnownVectors)
{
    // FIPS-197 C.1: key 00..0f; one block under a zero IV is the bare cipher.
    QString fipsKey;
    for (int i = 0; i < 16; ++i)
        fipsKey.append(QChar(i));
    const auto fips = ZPUtility::AES128Operation(0, hex("00112233445566778899aabbccddeeff"), fipsKey);
    ASSERT_TRUE(fips);
    ASSERT_EQ(fips->size(), 32); // a full padding block follows
    EXPECT_EQ(fips->left(16).toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));

    // Text key and IV as the account calls use them.
    const auto short3 = ZPUtility::AES128Operation(0, "abc", "0123456789abcdef", "fedcba9876543210");
    ASSERT_TRUE(short3);
    EXPECT_EQ(short3->toHex(), QByteArray("88a72d2bb6cc078672d803b8fc0ddf52"));

    // A short key is filled up with zero bytes; no IV means sixteen zero bytes.
    const auto padded = ZPUtility::AES128Operation(0, "0123456789ABCDEF", "abc");
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->toHex(),
              QByteArray("5c686f2bbbec600d8b06fddc9c714bb96b2bd4ab82eae72e4ba24f76f399c730"));
    EXPECT_EQ(ZPUtility::AES128Operation(0, "0123456789ABCDEF", "abc", QString("")), padded);

    const auto back = ZPUtility::AES128Operation(1, *short3, "0123456789abcdef", "fedcba9876543210");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, QByteArray("abc"));
}

TEST(ZPUtilityCrypto, AesFailuresAnswerNothing)
{
    EXPECT_FALSE(ZPUtility::AES128Operation(1, "not a block", "key"));
    EXPECT_FALSE(ZPUtility::AES128Operation(2, "abc", "key"));
    const auto cipher = ZPUtility::AES128Operation(0, "secret message", "right key");
    ASSERT_TRUE(cipher);
    const auto wrong = ZPUtility::AES128Operation(1, *cipher, "wrong key");
    EXPECT_TRUE(!wrong || *wrong != QByteArray("secret message"));
}

TEST(ZPUtilityCrypto, CheckFilesAgreeOnlyForTheStoredKeyOfTheAccount)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    storeKeyAndCheckFiles("alice", "the stored key");

    EXPECT_FALSE(ZPUtility::validateCheckSums("alice")); // nothing checked yet
    ZPUtility::createTempCheckSums("alice");
    EXPECT_EQ(TestFiles::read(userFile("EncKeyPath", "alice") + "ENCLTEMP.chk"),
              ZPUtility::md5HashOfString("the stored key").toUtf8());
    EXPECT_EQ(TestFiles::read(userFile("UserFolder", "alice") + "/alicetemp.chk"),
              ZPUtility::md5HashOfString("alice").toUtf8());
    EXPECT_TRUE(ZPUtility::validateCheckSums("alice"));

    TestFiles::write(userFile("EncKeyPath", "alice") + "ENCL", "another key");
    ZPUtility::createTempCheckSums("alice");
    EXPECT_FALSE(ZPUtility::validateCheckSums("alice"));

    // Another account on this computer has no check files of its own.
    QDir().mkpath(userFile("UserFolder", "bob"));
    ZPUtility::createTempCheckSums("bob");
    EXPECT_FALSE(ZPUtility::validateCheckSums("bob"));
}

TEST(ZPUtilityCrypto, TrustArchiveRoundTripInTheWindowedApplication)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    setMachineId(bundle, "0123456789abcdef0123456789abcdef");
    makeAccountFolder("alice");
    EXPECT_EQ(ZPUtility::readTrustInfoForUser("alice"), 0); // no archive yet

    ZPUtility::updateTrustInfoForUser("alice", QVariantMap{{"twofaType", 3}});
    const QString archive = trustFile("alice", "alice_sec");
    ASSERT_TRUE(QFileInfo::exists(archive));
    EXPECT_EQ(QFileInfo(archive).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // Only the archive is left: no plain member beside it, no extraction folder.
    EXPECT_EQ(
        QDir(QFileInfo(archive).absolutePath()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList{"alice_sec"});
    // The archive is protected: without the password it does not open.
    EXPECT_FALSE(ZipArchive::extractAll(archive, bundle.root() + "/peek"));

    EXPECT_EQ(ZPUtility::readTrustInfoForUser("alice"), 3);
    EXPECT_FALSE(QFileInfo::exists(trustFile("alice", "alice_secTemp")));
    EXPECT_EQ(ZPUtility::readTrustInfoForUser("bob"), 0);
}

TEST(ZPUtilityCrypto, TrustArchiveFlagInTheEngine)
{
    TestBundle bundle(MainBundle::Application::Engine);
    setMachineId(bundle, "engine-machine");
    makeAccountFolder("alice");
    ZPUtility::updateTrustInfoForUser("alice", 1);
    EXPECT_EQ(ZPUtility::readTrustInfoForUser("alice"), 1);
    ZPUtility::updateTrustInfoForUser("alice", 0);
    EXPECT_EQ(ZPUtility::readTrustInfoForUser("alice"), 0);
    EXPECT_EQ(ZPUtility::readTrustInfoForUser(QString()), 0);
}

TEST(ZPUtilityCrypto, TrustArchiveFromAnotherComputerOrWithAnotherPasswordReadsAsZero)
{
    TestBundle bundle(MainBundle::Application::Monitor);
    makeAccountFolder("alice");
    setMachineId(bundle, "the-other-computer");
    ZPUtility::updateTrustInfoForUser("alice", 1);
    ASSERT_EQ(ZPUtility::readTrustInfoForUser("alice"), 1);
    setMachineId(bundle, "this-computer");
    EXPECT_EQ(ZPUtility::readTrustInfoForUser("alice"), 0);

    // The right member name, but not sealed with this program's password.
    const QString member = urlEncode::encodePerRequirement("this-computer") + ".txt";
    ASSERT_TRUE(ZipArchive::create(trustFile("alice", "alice_sec"),
                                   {{member, urlEncode::encodePerRequirement("1").toUtf8()}}, "guessed"));
    EXPECT_EQ(ZPUtility::readTrustInfoForUser("alice"), 0);

    TestFiles::write(trustFile("alice", "alice_sec"), "not a zip archive");
    EXPECT_EQ(ZPUtility::readTrustInfoForUser("alice"), 0);
}

TEST(ZPUtilityCrypto, TrustArchiveThatClimbsOutOfItsFolderIsRefused)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    setMachineId(bundle, "this-computer");
    makeAccountFolder("alice");
    const QString password =
        urlEncode::encodePerRequirement("alice") + BuiltInSecrets::trustArchivePasswordSuffix();
    const QString member = urlEncode::encodePerRequirement("this-computer") + ".txt";
    const QString outside = QFileInfo(trustFile("alice", "x")).absolutePath() + "/planted.txt";
    ASSERT_TRUE(ZipArchive::create(
        trustFile("alice", "alice_sec"),
        {{member, urlEncode::encodePerRequirement("1").toUtf8()}, {"../planted.txt", "overwritten"}},
        password));
    EXPECT_EQ(ZPUtility::readTrustInfoForUser("alice"), 0);
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(trustFile("alice", "alice_secTemp") + "/" + member));
}

TEST(ZPUtilityCrypto, NoTrustArchiveWithoutAMachineIdentifier)
{
    TestBundle bundle(MainBundle::Application::Engine);
    makeAccountFolder("alice");
    if (!ZPUtility::machineID().isEmpty())
        GTEST_SKIP() << "this machine has a platform serial number";
    ZPUtility::updateTrustInfoForUser("alice", 1);
    EXPECT_FALSE(QFileInfo::exists(trustFile("alice", "alice_sec")));
}

TEST(ZPUtilityCrypto, ProtectedURLComponentsCarryTheValueBehindARandomBlock)
{
    const QString key = QStringLiteral("Q7#pZ2&wM9!kT4@x");
    const QString value = QString(70, QLatin1Char('v')) + QStringLiteral("é");
    const QByteArray random = ZPUtility::randomDataOfLength(16);
    const QString text = URLComponentCipher::encrypt(random, value, key);
    // Base64 in lines of 64 characters, CR LF between them.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 1);
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 64);
    const QString iv = QString::fromLatin1(random.toBase64()).left(16);
    const auto plain = ZPUtility::AES128Operation(1, QByteArray::fromBase64(QString(text).remove(QStringLiteral("\r\n")).toLatin1()), key, iv);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, random + value.toUtf8());
    // Fresh random bytes give another text for the same value.
    EXPECT_NE(URLComponentCipher::encrypt(ZPUtility::randomDataOfLength(16), value, key), text);
}
