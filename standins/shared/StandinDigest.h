#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// SHA-256 or MD5 of data that arrives in pieces, through OpenSSL: every byte a backup uploads is
// hashed on both sides of the transfer, and OpenSSL's digests are its tuned assembly (SHA-256 with
// the processor's own instructions), several times faster than Qt's portable ones.
class StandinDigest {
public:
    enum class Kind { Sha256, Md5 };
    explicit StandinDigest(Kind kind);
    ~StandinDigest();
    StandinDigest(const StandinDigest &) = delete;
    StandinDigest &operator=(const StandinDigest &) = delete;

    void addData(QByteArrayView bytes);
    // The raw digest; taken once, later calls give the same.
    QByteArray result();

    static QByteArray hash(QByteArrayView bytes, Kind kind);

    // A digest standing where this one stands now, and a return to one: bytes added and then
    // taken back leave the digest as it was.
    std::unique_ptr<StandinDigest> copy() const;
    void restore(const StandinDigest &saved);

private:
    struct Context;
    std::unique_ptr<Context> mContext;
    QByteArray mResult;
};
