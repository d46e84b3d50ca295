#include "common/network/TrustedCertificates.h"

#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <mutex>
#include <optional>

namespace {

template <auto Free> struct OpenSslFree {
    template <typename T> void operator()(T *p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX_free>>;

struct X509StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

X509Ptr toX509(const QSslCertificate &certificate)
{
    const QByteArray der = certificate.toDer();
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &bytes, long(der.size())));
}

QSslCertificate fromX509(X509 *certificate)
{
    unsigned char *der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return QSslCertificate();
    QSslCertificate result(QByteArray(reinterpret_cast<const char *>(der), length), QSsl::Der);
    OPENSSL_free(der);
    return result;
}

QList<QSslCertificate> certificatesInFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<QSslCertificate> found = QSslCertificate::fromData(bytes, QSsl::Pem);
    if (found.isEmpty())
        found = QSslCertificate::fromData(bytes, QSsl::Der);
    return found;
}

} // namespace

QList<QSslCertificate> TrustedCertificates::configuredAuthorities()
{
    const QString setting = ZPLocalizedString(QStringLiteral("TrustedCACertificatesPath"));
    if (setting.isEmpty() || setting == QLatin1String("TrustedCACertificatesPath"))
        return {};
    const QString path = StandardPath::standardize(setting);
    const QFileInfo info(path);
    if (!info.isDir())
        return certificatesInFile(path);
    QList<QSslCertificate> all;
    const QStringList names = QDir(path).entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &name : names)
        all += certificatesInFile(path + QLatin1Char('/') + name);
    return all;
}

QList<QSslCertificate> TrustedCertificates::systemAuthorities()
{
    // Reading the system store parses every certificate of it (about a second on a busy
    // machine), and every request asks: it is read again only when the store's folder changes,
    // as updating the machine's authorities does.
    static std::mutex lock;
    static QList<QSslCertificate> cached;
    static std::optional<QDateTime> stamp;
    const QDateTime now = QFileInfo(QStringLiteral("/etc/ssl/certs")).lastModified();
    std::lock_guard guard(lock);
    if (!stamp || *stamp != now) {
        cached = QSslConfiguration::systemCaCertificates();
        stamp = now;
    }
    return cached;
}

QSslConfiguration TrustedCertificates::configuration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = systemAuthorities();
    authorities += configuredAuthorities();
    configuration.setCaCertificates(authorities);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

QList<QSslCertificate> TrustedCertificates::completedChain(const QList<QSslCertificate> &presented,
                                                           const QList<QSslCertificate> &authorities)
{
    if (presented.isEmpty())
        return {};
    StorePtr store(X509_STORE_new());
    StoreCtxPtr context(X509_STORE_CTX_new());
    X509StackPtr untrusted(sk_X509_new_null());
    X509Ptr leaf = toX509(presented.constFirst());
    if (!store || !context || !untrusted || !leaf)
        return presented;
    for (const QSslCertificate &authority : authorities) {
        X509Ptr ca = toX509(authority);
        if (ca)
            X509_STORE_add_cert(store.get(), ca.get());
    }
    for (qsizetype i = 1; i < presented.size(); ++i) {
        X509Ptr intermediate = toX509(presented.at(i));
        if (intermediate && sk_X509_push(untrusted.get(), intermediate.get()) > 0)
            intermediate.release();
    }
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return presented;
    // The verdict is not what counts here (the connection verified the chain already); the
    // evaluation is what places the trusted root at the end.
    X509_verify_cert(context.get());
    STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(context.get());
    QList<QSslCertificate> completed;
    for (int i = 0; chain && i < sk_X509_num(chain); ++i)
        completed.append(fromX509(sk_X509_value(chain, i)));
    return completed.size() >= presented.size() ? completed : presented;
}
