#include "ServiceDigest.h"

#include <openssl/evp.h>

struct ServiceDigest::Context {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

ServiceDigest::ServiceDigest(Kind kind) : mContext(std::make_unique<Context>())
{
    EVP_DigestInit_ex(mContext->context, kind == Kind::Sha256 ? EVP_sha256() : EVP_md5(), nullptr);
}

ServiceDigest::~ServiceDigest() = default;

void ServiceDigest::addData(QByteArrayView bytes)
{
    if (mResult.isEmpty() && !bytes.isEmpty())
        EVP_DigestUpdate(mContext->context, bytes.data(), size_t(bytes.size()));
}

QByteArray ServiceDigest::result()
{
    if (mResult.isEmpty()) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(mContext->context, digest, &length);
        mResult = QByteArray(reinterpret_cast<const char *>(digest), qsizetype(length));
    }
    return mResult;
}

QByteArray ServiceDigest::hash(QByteArrayView bytes, Kind kind)
{
    ServiceDigest digest(kind);
    digest.addData(bytes);
    return digest.result();
}

std::unique_ptr<ServiceDigest> ServiceDigest::copy() const
{
    auto copy = std::make_unique<ServiceDigest>(Kind::Md5);
    copy->restore(*this);
    return copy;
}

void ServiceDigest::restore(const ServiceDigest &saved)
{
    EVP_MD_CTX_copy_ex(mContext->context, saved.mContext->context);
    mResult = saved.mResult;
}
