#include "standins/shared/StandinMd5.h"
#include "standins/shared/StandinDigest.h"

#include <openssl/evp.h>

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};
constexpr uint32_t kStart[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
constexpr int kLanes = 8;

// The sines spread over the lanes, loaded whole rather than broadcast step by step.
struct alignas(32) SpreadSines {
    uint32_t word[64][kLanes];
};
constexpr SpreadSines spreadSines()
{
    SpreadSines spread{};
    for (int i = 0; i < 64; ++i)
        for (int l = 0; l < kLanes; ++l)
            spread.word[i][l] = kSine[i];
    return spread;
}
constexpr SpreadSines kSpreadSines = spreadSines();

constexpr int wordOf(int i)
{
    return i < 16 ? i : i < 32 ? (5 * i + 1) % 16 : i < 48 ? (3 * i + 5) % 16 : (7 * i) % 16;
}

uint32_t load32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // little-endian, as MD5 reads its words
}

// One 64-byte block into one state: what a lane left unfinished is ended this way.
void compressOne(uint32_t state[4], const unsigned char *block)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = load32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        if (i < 16)
            f = d ^ (b & (c ^ d));
        else if (i < 32)
            f = c ^ (d & (b ^ c));
        else if (i < 48)
            f = b ^ c ^ d;
        else
            f = c ^ (b | ~d);
        f += a + kSine[i] + w[wordOf(i)];
        a = d;
        d = c;
        c = b;
        b += (f << kShift[i]) | (f >> (32 - kShift[i]));
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// The four state words of eight messages, word-major: state[k][lane].
struct alignas(32) LaneStates {
    uint32_t word[4][kLanes];
};

__attribute__((target("avx2"))) inline __m256i rotl(__m256i x, int s)
{
    return _mm256_or_si256(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - s));
}

// Eight words of each of the eight blocks from `offset`, word i of every lane in w[i].
__attribute__((target("avx2"))) inline void transpose(const unsigned char *const blocks[kLanes], int offset,
                                                      __m256i *w)
{
    __m256i r[kLanes];
    for (int l = 0; l < kLanes; ++l)
        r[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(blocks[l] + offset));
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    w[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    w[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    w[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    w[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    w[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    w[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    w[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    w[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// One block of each of eight messages, each in its lane of the states.
__attribute__((target("avx2"))) void compressEight(LaneStates *states,
                                                   const unsigned char *const blocks[kLanes])
{
    __m256i w[16];
    transpose(blocks, 0, w);
    transpose(blocks, 32, w + 8);
    __m256i *const s = reinterpret_cast<__m256i *>(states->word);
    __m256i a = _mm256_load_si256(s), b = _mm256_load_si256(s + 1), c = _mm256_load_si256(s + 2),
            d = _mm256_load_si256(s + 3);
    const __m256i a0 = a, b0 = b, c0 = c, d0 = d;
    const __m256i ones = _mm256_set1_epi32(-1);
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
        __m256i f;
        if (i < 16)
            f = _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
        else if (i < 32)
            f = _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
        else if (i < 48)
            f = _mm256_xor_si256(_mm256_xor_si256(b, c), d);
        else
            f = _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, ones)));
        // a and the word are summed off the chain through b, which waits only on f.
        f = _mm256_add_epi32(
            f, _mm256_add_epi32(
                   a, _mm256_add_epi32(w[wordOf(i)], _mm256_load_si256(reinterpret_cast<const __m256i *>(
                                                         kSpreadSines.word[i])))));
        a = d;
        d = c;
        c = b;
        b = _mm256_add_epi32(b, rotl(f, kShift[i]));
    }
    _mm256_store_si256(s, _mm256_add_epi32(a, a0));
    _mm256_store_si256(s + 1, _mm256_add_epi32(b, b0));
    _mm256_store_si256(s + 2, _mm256_add_epi32(c, c0));
    _mm256_store_si256(s + 3, _mm256_add_epi32(d, d0));
}

StandinMd5::Digest digestOf(const uint32_t state[4])
{
    StandinMd5::Digest digest;
    std::memcpy(digest.data(), state, 16); // little-endian words
    return digest;
}

// A message as a lane walks it: its whole blocks in place, then the last bytes with their padding
// and length, copied into one or two blocks of the lane's own.
struct Lane {
    size_t message = 0;
    const unsigned char *data = nullptr;
    size_t whole = 0;
    int tailBlocks = 0;
    int tailDone = 0;
    bool busy = false;
    unsigned char tail[128];

    void take(size_t index, QByteArrayView bytes)
    {
        message = index;
        data = reinterpret_cast<const unsigned char *>(bytes.data());
        const size_t size = size_t(bytes.size());
        whole = size / 64;
        const size_t rest = size % 64;
        tailBlocks = rest < 56 ? 1 : 2;
        tailDone = 0;
        busy = true;
        std::memset(tail, 0, sizeof tail);
        if (rest)
            std::memcpy(tail, data + whole * 64, rest);
        tail[rest] = 0x80;
        const uint64_t bits = uint64_t(size) * 8;
        for (int k = 0; k < 8; ++k)
            tail[tailBlocks * 64 - 8 + k] = static_cast<unsigned char>(bits >> (8 * k));
    }
    const unsigned char *block() const { return whole ? data : tail + 64 * tailDone; }
    // Past the block just hashed; true when that was the message's last.
    bool advance()
    {
        if (whole) {
            --whole;
            data += 64;
        } else {
            ++tailDone;
        }
        return !whole && tailDone == tailBlocks;
    }
};

std::vector<StandinMd5::Digest> inLanes(const std::vector<QByteArrayView> &messages, int fewestBusy)
{
    std::vector<StandinMd5::Digest> digests(messages.size());
    // Longest first, each to the lane that frees first: the lanes run out of work close together.
    std::vector<size_t> order(messages.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return messages[x].size() > messages[y].size(); });
    size_t next = 0;
    Lane lanes[kLanes];
    LaneStates states;
    int busy = 0;
    const auto start = [&](int l) {
        if (next == order.size()) {
            lanes[l].busy = false;
            return;
        }
        lanes[l].take(order[next], messages[order[next]]);
        ++next;
        ++busy;
        for (int k = 0; k < 4; ++k)
            states.word[k][l] = kStart[k];
    };
    for (int l = 0; l < kLanes; ++l)
        start(l);
    static const unsigned char idle[64] = {};
    const unsigned char *blocks[kLanes];
    while (busy > 0 && busy >= fewestBusy) {
        for (int l = 0; l < kLanes; ++l)
            blocks[l] = lanes[l].busy ? lanes[l].block() : idle;
        compressEight(&states, blocks);
        for (int l = 0; l < kLanes; ++l) {
            if (!lanes[l].busy || !lanes[l].advance())
                continue;
            const uint32_t state[4] = {states.word[0][l], states.word[1][l], states.word[2][l],
                                       states.word[3][l]};
            digests[lanes[l].message] = digestOf(state);
            --busy;
            start(l);
        }
    }
    // Too few lanes left busy to pay: each message still open is finished on its own.
    for (Lane &lane : lanes) {
        if (!lane.busy)
            continue;
        const int l = int(&lane - lanes);
        uint32_t state[4] = {states.word[0][l], states.word[1][l], states.word[2][l], states.word[3][l]};
        do
            compressOne(state, lane.block());
        while (!lane.advance());
        digests[lane.message] = digestOf(state);
    }
    return digests;
}

} // namespace

StandinMd5::Digest StandinMd5::one(QByteArrayView message)
{
    // The digest is fetched once and a context kept per thread: finding the algorithm again for
    // each small file cost OpenSSL about as much as hashing it.
    static EVP_MD *const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    struct Context {
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        ~Context() { EVP_MD_CTX_free(context); }
    };
    thread_local Context kept;
    Digest digest;
    unsigned int length = 0;
    if (md5 && kept.context && EVP_DigestInit_ex2(kept.context, md5, nullptr) &&
        EVP_DigestUpdate(kept.context, message.data(), size_t(message.size())) &&
        EVP_DigestFinal_ex(kept.context, digest.data(), &length) && length == digest.size())
        return digest;
    const QByteArray raw = StandinDigest::hash(message, StandinDigest::Kind::Md5);
    std::memcpy(digest.data(), raw.constData(), std::min(size_t(raw.size()), digest.size()));
    return digest;
}

QString StandinMd5::hex(const Digest &digest)
{
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(digest.data()), qsizetype(digest.size()))
            .toHex());
}

bool StandinMd5::hasLanes()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

StandinMd5::Way StandinMd5::wayFor(const std::vector<QByteArrayView> &messages)
{
    // With fewer messages than this most lanes would idle from the start.
    constexpr size_t kFewest = 3;
    return hasLanes() && messages.size() >= kFewest ? Way::Lanes : Way::Plain;
}

std::vector<StandinMd5::Digest> StandinMd5::many(const std::vector<QByteArrayView> &messages)
{
    return many(messages, wayFor(messages));
}

std::vector<StandinMd5::Digest> StandinMd5::many(const std::vector<QByteArrayView> &messages, Way way,
                                                 int fewestBusy)
{
    if (way == Way::Lanes && hasLanes())
        return inLanes(messages, fewestBusy);
    std::vector<Digest> digests;
    digests.reserve(messages.size());
    for (QByteArrayView message : messages)
        digests.push_back(one(message));
    return digests;
}
