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

namespace {

// The process's resident high-water mark in KiB, and its reset (the kernel's own counter).
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

// A package of 128 MiB handed over a megabyte at a time, as the engine streams it from the user's
// folder: whatever the key, the check holds no more than a few buffers (Ed25519 kept the whole
// package, 545 MB for one of 400 MiB).
TEST_F(SignedFileVerifierTest, ALargePackageCostsAFewBuffersWhateverTheKey)
{
    const QByteArray chunk(1 << 20, 'z');
    for (const auto kind : {TestSigning::Kind::Rsa, TestSigning::Kind::Ed25519}) {
        SCOPED_TRACE(kind == TestSigning::Kind::Rsa ? "RSA" : "Ed25519");
        const TestSigning::KeyPair shipped = TestSigning::makeKeyPair(kind);
        ASSERT_TRUE(TestSigning::writeFile(at("key.pem"), shipped.publicPem));
        const SignedFileVerifier verifier(at("key.pem"), ::geteuid());
        const QByteArray signature = TestSigning::sign(shipped.privatePem, "another package");
        if (!resetPeak())
            GTEST_SKIP() << "this kernel does not reset the high-water mark";
        const long before = peakKiB();
        int handed = 0;
        const auto outcome = verifier.verifyStream(signature, [&](const SignedFileVerifier::Chunk &take) {
            for (; handed < 128; ++handed)
                if (!take(QByteArrayView(chunk)))
                    return false;
            return true;
        });
        EXPECT_EQ(outcome, Outcome::Mismatch);
        EXPECT_EQ(handed, 128);
        EXPECT_LT(peakKiB() - before, 16 * 1024) << "KiB held beyond the buffers";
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

    EXPECT_EQ(
        SignedFileVerifier(at("real.pem"), ::geteuid() + 1).verify(at("setup.deb"), at("setup.deb.sig")),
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
