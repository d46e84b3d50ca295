#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <vector>

// MD5 of messages at hand. Many at once (a restore's batch of small files) are hashed eight at a
// time in the lanes of AVX2 registers where the processor has them: MD5 is one long chain of
// dependent steps, so a single message leaves most of a core idle, and eight chains side by side
// cost little more than one. Otherwise, and for a message or two, OpenSSL hashes each in turn.
class StandinMd5 {
public:
    using Digest = std::array<unsigned char, 16>;

    static Digest one(QByteArrayView message);
    // The digests of the messages, in their order.
    static std::vector<Digest> many(const std::vector<QByteArrayView> &messages);
    static QString hex(const Digest &digest);

    // How many() hashes: each message through OpenSSL, or in lanes.
    enum class Way { Plain, Lanes };
    static bool hasLanes();
    static Way wayFor(const std::vector<QByteArrayView> &messages);
    // many() the given way; Lanes only where hasLanes(). The lanes keep going while at least
    // `fewestBusy` of them have a message, and the messages still open then are finished one
    // lane at a time.
    static std::vector<Digest> many(const std::vector<QByteArrayView> &messages, Way way, int fewestBusy = 3);
};
