#include "tests/support/TestBundle.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/BuiltInSecrets.h"
#include "common/platform/PropertyList.h"
#include "common/account/ClientUser.h"
#include "common/account/User.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// A client identity made for the test: a fresh key and a self-signed certificate in PKCS#12.
QByteArray makeIdentity(const QByteArray &passphrase, const char *commonName)
{
    EVP_PKEY *key = EVP_RSA_gen(2048);
    X509 *certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    PKCS12 *bundle =
        PKCS12_create(passphrase.constData(), "client", key, certificate, nullptr, 0, 0, 0, 0, 0);
    unsigned char *der = nullptr;
    const int length = bundle ? i2d_PKCS12(bundle, &der) : 0;
    QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    PKCS12_free(bundle);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return bytes;
}

void installIdentity(const TestBundle &bundle, const QByteArray &bytes)
{
    QFile file(bundle.pathForKey("ClientIdentityFilePath"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(User, OneRecordForTheProcess)
{
    std::vector<User *> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = User::sharedUser(); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(std::set<User *>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_TRUE(User::sharedUser()->mUnlimtedAccess());
    EXPECT_FALSE(User::sharedUser()->keyChainUnlockEnabled());
    EXPECT_FALSE(User::sharedUser()->isVornUser());
    EXPECT_TRUE(User::sharedUser()->UserName().isNull());
}

TEST(User, ClientUserCopiesAreIndependentAndComplete)
{
    const ClientUser fresh;
    EXPECT_FALSE(fresh.isDefaultKey() || fresh.isVornUser() || fresh.isBusinessUser() ||
                 fresh.isSubAccount());
    EXPECT_TRUE(fresh.UserName().isNull() && fresh.Port().isNull() && fresh.serverIP().isNull());

    ClientUser source;
    source.setUserName("alice");
    source.setPassword("secret");
    source.setPort("--port=443");
    source.setVornServerIP("storage.local");
    source.setWebServerIP("web.local");
    source.setPrivateKey("key");
    source.setISDefaultKey(true);
    source.setVornUser(true);
    source.setIsBusinessUser(true);
    source.setLoggedUserName("Alice");
    source.setLoggedPassword("typed");
    source.setMPCName("Studio");
    source.setEncodedPwd("encoded");
    source.setEncodedPvtKey("encodedKey");
    source.setServer1Name("rsync.local");
    source.setMAccountPlanType("Pro");
    source.setIsSubAccount(true);
    source.setServerIP("127.0.0.1");

    ClientUser copy = source;
    const auto fields = [](const ClientUser &u) {
        return QStringList{u.UserName(),         u.Password(),   u.Port(),           u.VornServerIP(),
                           u.WebServerIP(),      u.PrivateKey(), u.LoggedUserName(), u.LoggedPassword(),
                           u.mMPCName(),         u.EncodedPwd(), u.EncodedPrivKey(), u.Server1(),
                           u.mAccountPlanType(), u.serverIP()};
    };
    EXPECT_EQ(fields(copy), fields(source));
    EXPECT_TRUE(copy.isDefaultKey() && copy.isVornUser() && copy.isBusinessUser() && copy.isSubAccount());
    copy.setUserName("bob");
    copy.setIsSubAccount(false);
    EXPECT_EQ(source.UserName(), QString("alice"));
    EXPECT_TRUE(source.isSubAccount());
}

TEST(User, TheSharedFieldsAreReadTogetherAndCopiedWhole)
{
    User *shared = User::sharedUser();
    shared->setUserName("alice");
    shared->setPassword("secret");
    shared->setPort("--port=443");
    shared->setVornServerIP("storage.local");
    shared->setWebServerIP("web.local");
    shared->setPrivateKey("key");
    shared->setLoggedUserName("Alice");
    shared->setLoggedPassword("typed");
    shared->setMPCName("Studio");
    shared->setEncodedPwd("encoded");
    shared->setEncodedPvtKey("encodedKey");
    shared->setServer1Name("rsync.local");
    shared->setMAccountPlanType("Pro");
    shared->setServerIP("127.0.0.1");
    shared->setVornUser(true);
    shared->setMIsSubAccount(true);

    const AccountDetails account = shared->accountDetails();
    const QStringList expected{"alice",      "secret",      "--port=443", "storage.local", "web.local",
                               "key",        "Alice",       "typed",      "Studio",        "encoded",
                               "encodedKey", "rsync.local", "Pro",        "127.0.0.1"};
    EXPECT_EQ(
        QStringList({account.userName, account.password, account.port, account.vornServerIP,
                     account.webServerIP, account.privateKey, account.loggedUserName, account.loggedPassword,
                     account.mpcName, account.encodedPwd, account.encodedPrivKey, account.server1,
                     account.accountPlanType, account.serverIP}),
        expected);
    EXPECT_TRUE(account.isVornUser && account.isSubAccount);
    EXPECT_FALSE(account.isDefaultKey || account.isBusinessUser);

    const ClientUser copy(account);
    EXPECT_EQ(QStringList({copy.UserName(), copy.Password(), copy.Port(), copy.VornServerIP(),
                           copy.WebServerIP(), copy.PrivateKey(), copy.LoggedUserName(),
                           copy.LoggedPassword(), copy.mMPCName(), copy.EncodedPwd(), copy.EncodedPrivKey(),
                           copy.Server1(), copy.mAccountPlanType(), copy.serverIP()}),
              expected);
    EXPECT_TRUE(copy.isVornUser() && copy.isSubAccount());
}

TEST(User, LoginDetailsAreLoadedWithTheirSecretsUnscrambled)
{
    TestBundle bundle(MainBundle::Application::Engine);
    User *user = User::sharedUser();
    user->fillFromLoginDetails({{"Username", "alice"},
                                {"Password", "plain-pass"},
                                {"EPassword", encryptedString("engine-encoded-pass")},
                                {"encpvtkey", encryptedString("engine-encoded-key")},
                                {"pvtkey", "my key"},
                                {"serverName", "storage.local"},
                                {"isVorn", true}},
                               "4433", [] { return QString("stored key"); });
    EXPECT_EQ(user->UserName(), QString("alice"));
    EXPECT_EQ(user->Password(), QString("plain-pass"));
    EXPECT_EQ(user->EncodedPwd(), QString("engine-encoded-pass"));
    EXPECT_EQ(user->EncodedPrivKey(), QString("engine-encoded-key"));
    EXPECT_EQ(user->PrivateKey(), QString("my key"));
    EXPECT_EQ(user->Port(), QString("--port=4433"));
    EXPECT_EQ(user->VornServerIP(), QString("storage.local"));
    EXPECT_TRUE(user->isVornUser());

    // Without "encpvtkey" the stored key stands in.
    user->fillFromLoginDetails({{"Username", "alice"}, {"Password", "p"}}, "443",
                               [] { return QString("stored key"); });
    EXPECT_EQ(user->EncodedPrivKey(), QString("stored key"));

    // An rsync-type account keeps its password scrambled under "QuarvelPassword".
    user->fillFromLoginDetails(
        {{"Username", "old"}, {"QuarvelPassword", encryptedString("rsync-pass")}, {"isVorn", false}}, "443");
    EXPECT_FALSE(user->isVornUser());
    EXPECT_EQ(user->Password(), QString("rsync-pass"));
    EXPECT_EQ(user->Port(), QString("--port=65368"));
}

TEST(User, AnRsyncTypeAccountsPlainPortIsTheConfiguredOne)
{
    // What the configuration's "RsyncPlainPort" holds, and the port the account then has.
    const QList<std::pair<QVariant, QString>> cases{
        {QVariant(), "--port=65368"},           {"4873", "--port=4873"}, {"--port=4874", "--port=4874"},
        {" 4875 ", "--port=4875"},              {"0", "--port=65368"},   {"70000", "--port=65368"},
        {"4873; rm -rf /", "--port=65368"},
    };
    for (const auto &[value, port] : cases) {
        SCOPED_TRACE(value.toString().toStdString());
        QVariantMap overrides;
        if (value.isValid())
            overrides.insert("RsyncPlainPort", value);
        TestBundle bundle(MainBundle::Application::Engine, overrides);
        User *user = User::sharedUser();
        user->fillFromLoginDetails({{"Username", "old"}, {"QuarvelPassword", encryptedString("pw")}, {"isVorn", false}},
                                   "443");
        EXPECT_EQ(user->Port(), port);
    }
}

TEST(User, BuiltInIdentityOpensIntoATlsConfiguration)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QByteArray identity =
        makeIdentity(BuiltInSecrets::clientIdentityPassphrase().toUtf8(), "Quarvel client");
    ASSERT_FALSE(identity.isEmpty());
    installIdentity(bundle, identity);
    User *user = User::sharedUser();
    user->SaveCertificateIdentityData();
    EXPECT_EQ(user->decodeCertificateData(), identity);

    const auto first = user->getIdentityForCertificate();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->localCertificate().subjectInfo(QSslCertificate::CommonName),
              QStringList{"Quarvel client"});
    EXPECT_FALSE(first->privateKey().isNull());
    EXPECT_EQ(first->privateKey().algorithm(), QSsl::Rsa);
    // Each request may open it again.
    EXPECT_TRUE(user->getIdentityForCertificate().has_value());
}

TEST(User, IdentityWithAnotherPassphraseIsRefused)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString trace = bundle.pathForKey("AppInterfaceTraceFilePath");
    installIdentity(bundle, makeIdentity("not-the-passphrase", "Quarvel client"));
    User *user = User::sharedUser();
    user->SaveCertificateIdentityData();
    EXPECT_FALSE(user->getIdentityForCertificate().has_value());
    EXPECT_TRUE(readText(trace).contains("Failed to unlocked in identity for certificate"));

    // The installation's secrets file names the passphrase that opens it.
    const QString secrets = bundle.pathForKey("BuiltInSecretsFilePath");
    ASSERT_TRUE(
        PropertyList::write(secrets, QVariantMap{{"ClientIdentityPassphrase", "not-the-passphrase"}}));
    ASSERT_TRUE(QFile::setPermissions(secrets, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_TRUE(user->getIdentityForCertificate().has_value());
}

TEST(User, NoIdentityInstalled)
{
    TestBundle bundle(MainBundle::Application::Engine);
    User *user = User::sharedUser();
    user->SaveCertificateIdentityData();
    EXPECT_TRUE(user->decodeCertificateData().isEmpty());
    EXPECT_FALSE(user->getIdentityForCertificate().has_value());
}
