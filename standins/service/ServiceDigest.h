#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// SHA-256 or MD5 of data that arrives in pieces, through OpenSSL: every byte a backup uploads is
// hashed twice here, and OpenSSL's digests use the processor's own instructions.
class ServiceDigest {
public:
    enum class Kind { Sha256, Md5 };
    explicit ServiceDigest(Kind kind);
    ~ServiceDigest();
    ServiceDigest(const ServiceDigest &) = delete;
    ServiceDigest &operator=(const ServiceDigest &) = delete;

    void addData(QByteArrayView bytes);
    // The raw digest; taken once, later calls give the same.
    QByteArray result();

    static QByteArray hash(QByteArrayView bytes, Kind kind);

    // A digest standing where this one stands now, and a return to one: bytes added and then
    // taken back leave the digest as it was.
    std::unique_ptr<ServiceDigest> copy() const;
    void restore(const ServiceDigest &saved);

private:
    struct Context;
    std::unique_ptr<Context> mContext;
    QByteArray mResult;
};
