#include "standins/shared/StandinMd5.h"
#include "standins/shared/StandinDigest.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Lengths on both sides of every block and padding boundary of the first few blocks, and beyond.
const std::vector<qsizetype> kEdges = {0,   1,   2,   3,    55,   56,   57,   63,    64,    65,
                                       111, 112, 119, 120,  121,  127,  128,  129,   183,   184,
                                       191, 192, 193, 1000, 4095, 4096, 4097, 65535, 65536, 65537};

QByteArray randomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

std::string openSslHex(QByteArrayView message)
{
    return StandinDigest::hash(message, StandinDigest::Kind::Md5).toHex().toStdString();
}

// Every way of hashing the messages gives OpenSSL's digests, in the messages' order.
void expectOpenSslDigests(const std::vector<QByteArrayView> &messages, const std::string &what)
{
    struct Way {
        const char *name;
        std::vector<StandinMd5::Digest> digests;
    };
    std::vector<Way> ways;
    ways.push_back({"chosen", StandinMd5::many(messages)});
    ways.push_back({"plain", StandinMd5::many(messages, StandinMd5::Way::Plain)});
    if (StandinMd5::hasLanes()) {
        // All in lanes to the last block, and with the last few messages finished one at a time.
        ways.push_back({"lanes to the end", StandinMd5::many(messages, StandinMd5::Way::Lanes, 1)});
        ways.push_back({"lanes", StandinMd5::many(messages, StandinMd5::Way::Lanes)});
    }
    for (const Way &way : ways) {
        ASSERT_EQ(way.digests.size(), messages.size()) << what << ", " << way.name;
        for (size_t i = 0; i < messages.size(); ++i)
            ASSERT_EQ(StandinMd5::hex(way.digests[i]).toStdString(), openSslHex(messages[i]))
                << what << ", " << way.name << ": message " << i << " of " << messages[i].size() << " bytes";
    }
}

} // namespace

TEST(StandinMd5, GivesOpenSslsDigestsForEveryCountLengthAndAlignment)
{
    // One buffer the messages are views into, each at an offset 0..7 from an aligned start.
    const QByteArray buffer = randomBytes(70 * 1024, 1);
    struct Case {
        const char *what;
        size_t count;
        size_t firstEdge;
    };
    const Case cases[] = {
        {"no message", 0, 0},      {"one empty message", 1, 0},
        {"one of 56 bytes", 1, 5}, {"seven", 7, 3},
        {"eight", 8, 11},          {"nine", 9, 20},
        {"seventeen", 17, 2},      {"a whole batch", 250, 0},
    };
    for (const Case &c : cases) {
        std::vector<QByteArrayView> messages;
        for (size_t i = 0; i < c.count; ++i) {
            const qsizetype length = kEdges[(c.firstEdge + i) % kEdges.size()];
            messages.emplace_back(buffer.constData() + i % 8, length);
        }
        expectOpenSslDigests(messages, c.what);
    }
}

TEST(StandinMd5, GivesOpenSslsDigestsForMessagesOfVeryUnequalLengths)
{
    // Large messages beside tiny ones: lanes take new messages while others are mid-way, and the
    // large ones outlast everything else.
    std::vector<QByteArray> owned;
    const qsizetype large = 600 * 1024;
    for (qsizetype length : {large, qsizetype(0), qsizetype(55), large + 1, qsizetype(64), qsizetype(63),
                             large - 7, qsizetype(4097), qsizetype(1), large + 56, qsizetype(120)})
        owned.push_back(randomBytes(length + 3, unsigned(owned.size() + 2)));
    std::vector<QByteArrayView> messages;
    for (size_t i = 0; i < owned.size(); ++i)
        messages.emplace_back(owned[i].constData() + 1 + i % 3, owned[i].size() - 3);
    expectOpenSslDigests(messages, "unequal");
    // The same in the opposite order, so the lanes fill differently.
    expectOpenSslDigests(std::vector<QByteArrayView>(messages.rbegin(), messages.rend()),
                         "unequal, reversed");
}

TEST(StandinMd5, HashesABatchInLanesWhereTheProcessorHasThem)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 here: every batch is hashed one message at a time";
    EXPECT_TRUE(StandinMd5::hasLanes());
    const QByteArray buffer = randomBytes(8192, 3);
    const std::vector<QByteArrayView> batch(250, QByteArrayView(buffer));
    EXPECT_EQ(StandinMd5::wayFor(batch), StandinMd5::Way::Lanes);
    EXPECT_EQ(StandinMd5::wayFor({QByteArrayView(buffer)}), StandinMd5::Way::Plain);
}
