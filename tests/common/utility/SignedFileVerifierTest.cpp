#include "tests/support/TestSigning.h"

#include "common/utility/SignedFileVerifier.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Outcome = SignedFileVerifier::Outcome;

class SignedFileVerifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        data = QByteArray(200000, 'x') + "the package";
    }

    QString at(const char *name) const { return dir.filePath(QLatin1String(name)); }

    // Writes the package, its signature made with `signer` and the public key `key`.
    void lay(const TestSigning::KeyPair &signer, const TestSigning::KeyPair &key, const QByteArray &package)
    {
        ASSERT_TRUE(TestSigning::writeFile(at("setup.deb"), package));
        ASSERT_TRUE(TestSigning::writeFile(at("setup.deb.sig"), TestSigning::sign(signer.privatePem, data)));
        ASSERT_TRUE(TestSigning::writeFile(at("key.pem"), key.publicPem));
    }

    Outcome check() const
    {
        return SignedFileVerifier(at("key.pem"), ::geteuid()).verify(at("setup.deb"), at("setup.deb.sig"));
    }

    QTemporaryDir dir;
    QByteArray data;
};

TEST_F(SignedFileVerifierTest, VerifiesOnlyTheSignedBytesWithTheShippedKey)
{
    for (const auto kind : {TestSigning::Kind::Rsa, TestSigning::Kind::Ed25519}) {
        SCOPED_TRACE(kind == TestSigning::Kind::Rsa ? "RSA" : "Ed25519");
        const TestSigning::KeyPair shipped = TestSigning::makeKeyPair(kind);
        const TestSigning::KeyPair other = TestSigning::makeKeyPair(kind);
        QByteArray changed = data;
        changed[1000] = 'y';

        lay(shipped, shipped, data);
        EXPECT_EQ(check(), Outcome::Verified);
        lay(shipped, shipped, changed);
        EXPECT_EQ(check(), Outcome::Mismatch);
        lay(other, shipped, data);
        EXPECT_EQ(check(), Outcome::Mismatch);
        lay(shipped, shipped, data + "!");
        EXPECT_EQ(check(), Outcome::Mismatch);
    }
}

TEST_F(SignedFileVerifierTest, RefusesKeysOthersCouldHaveReplaced)
{
    const TestSigning::KeyPair shipped = TestSigning::makeKeyPair();
    lay(shipped, shipped, data);

    ASSERT_TRUE(TestSigning::writeFile(at("key.pem"), shipped.publicPem, 0664));
    EXPECT_EQ(check(), Outcome::KeyRefused) << "group-writable key";
    ASSERT_TRUE(TestSigning::writeFile(at("key.pem"), shipped.publicPem, 0646));
    EXPECT_EQ(check(), Outcome::KeyRefused) << "world-writable key";

    ASSERT_TRUE(TestSigning::writeFile(at("real.pem"), shipped.publicPem));
    QFile::remove(at("key.pem"));
    ASSERT_TRUE(QFile::link(at("real.pem"), at("key.pem")));
    EXPECT_EQ(check(), Outcome::KeyRefused) << "key behind a link";

    EXPECT_EQ(SignedFileVerifier(at("real.pem"), ::geteuid() + 1).verify(at("setup.deb"), at("setup.deb.sig")),
              Outcome::KeyRefused)
        << "key of another owner";
    EXPECT_EQ(SignedFileVerifier(QString(), ::geteuid()).verify(at("setup.deb"), at("setup.deb.sig")),
              Outcome::KeyRefused)
        << "no key configured";
    ASSERT_TRUE(TestSigning::writeFile(at("real.pem"), "not a key"));
    EXPECT_EQ(SignedFileVerifier(at("real.pem"), ::geteuid()).verify(at("setup.deb"), at("setup.deb.sig")),
              Outcome::KeyRefused)
        << "not a PEM key";
}

TEST_F(SignedFileVerifierTest, WantsASignatureAndARegularFile)
{
    const TestSigning::KeyPair shipped = TestSigning::makeKeyPair();
    lay(shipped, shipped, data);
    ASSERT_TRUE(TestSigning::writeFile(at("setup.deb.sig"), QByteArray()));
    EXPECT_EQ(check(), Outcome::NoSignature);
    QFile::remove(at("setup.deb.sig"));
    EXPECT_EQ(check(), Outcome::NoSignature);

    lay(shipped, shipped, data);
    QFile::rename(at("setup.deb"), at("real.deb"));
    ASSERT_TRUE(QFile::link(at("real.deb"), at("setup.deb")));
    EXPECT_EQ(check(), Outcome::Unreadable) << "package behind a link";
}

} // namespace
