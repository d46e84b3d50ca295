#include "standins/shared/StandinDigest.h"

#include <openssl/evp.h>

struct StandinDigest::Context {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

StandinDigest::StandinDigest(Kind kind) : mContext(std::make_unique<Context>())
{
    EVP_DigestInit_ex(mContext->context, kind == Kind::Sha256 ? EVP_sha256() : EVP_md5(), nullptr);
}

StandinDigest::~StandinDigest() = default;

void StandinDigest::addData(QByteArrayView bytes)
{
    if (mResult.isEmpty() && !bytes.isEmpty())
        EVP_DigestUpdate(mContext->context, bytes.data(), size_t(bytes.size()));
}

QByteArray StandinDigest::result()
{
    if (mResult.isEmpty()) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(mContext->context, digest, &length);
        mResult = QByteArray(reinterpret_cast<const char *>(digest), qsizetype(length));
    }
    return mResult;
}

QByteArray StandinDigest::hash(QByteArrayView bytes, Kind kind)
{
    StandinDigest digest(kind);
    digest.addData(bytes);
    return digest.result();
}

std::unique_ptr<StandinDigest> StandinDigest::copy() const
{
    auto copy = std::make_unique<StandinDigest>(Kind::Md5);
    copy->restore(*this);
    return copy;
}

void StandinDigest::restore(const StandinDigest &saved)
{
    EVP_MD_CTX_copy_ex(mContext->context, saved.mContext->context);
    mResult = saved.mResult;
}
