#include "common/account/User.h"
#include "common/account/RsyncPlainPort.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/BuiltInSecrets.h"
#include "common/platform/StandardPath.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/utility/urlEncode.h"

#include <QSslCertificate>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cctype>
#include <memory>

namespace {

template <auto Free> struct OpenSslFree {
    template <typename T> void operator()(T *p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, OpenSslFree<PKCS12_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
struct X509StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

void traceIdentity(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, true);
}

QByteArray bioContents(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

QSslCertificate toCertificate(X509 *certificate)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_X509(out.get(), certificate) != 1)
        return QSslCertificate();
    return QSslCertificate(bioContents(out.get()), QSsl::Pem);
}

QSslKey toKey(EVP_PKEY *key)
{
    QSsl::KeyAlgorithm algorithm;
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        algorithm = QSsl::Rsa;
        break;
    case EVP_PKEY_EC:
        algorithm = QSsl::Ec;
        break;
    case EVP_PKEY_DSA:
        algorithm = QSsl::Dsa;
        break;
    default:
        return {};
    }
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    QByteArray pem = bioContents(out.get());
    QSslKey result(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
    pem.fill('\0');
    return result;
}

std::optional<QSslConfiguration> openIdentity(const QByteArray &pkcs12, QByteArray passphrase)
{
    BioPtr in(BIO_new_mem_buf(pkcs12.constData(), int(pkcs12.size())));
    Pkcs12Ptr bundle(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
    if (!bundle)
        return std::nullopt;
    EVP_PKEY *rawKey = nullptr;
    X509 *rawCertificate = nullptr;
    STACK_OF(X509) *rawChain = nullptr;
    const int parsed =
        PKCS12_parse(bundle.get(), passphrase.constData(), &rawKey, &rawCertificate, &rawChain);
    passphrase.fill('\0');
    KeyPtr key(rawKey);
    X509Ptr certificate(rawCertificate);
    X509StackPtr chain(rawChain);
    if (parsed != 1 || !key || !certificate)
        return std::nullopt;

    QList<QSslCertificate> certificates{toCertificate(certificate.get())};
    for (int i = 0; chain && i < sk_X509_num(chain.get()); ++i)
        certificates.append(toCertificate(sk_X509_value(chain.get(), i)));
    const QSslKey sslKey = toKey(key.get());
    if (sslKey.isNull() || certificates.constFirst().isNull())
        return std::nullopt;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(certificates);
    configuration.setPrivateKey(sslKey);
    return configuration;
}

} // namespace

User *User::sharedUser()
{
    static User *const instance = new User; // lives until the process ends
    return instance;
}

User::User() = default;

AccountDetails User::accountDetails() const
{
    return read(mAccount);
}

QString User::UserName() const
{
    return read(mAccount.userName);
}
void User::setUserName(const QString &value)
{
    write(mAccount.userName, value);
}
QString User::Password() const
{
    return read(mAccount.password);
}
void User::setPassword(const QString &value)
{
    write(mAccount.password, value);
}
QString User::Port() const
{
    return read(mAccount.port);
}
void User::setPort(const QString &value)
{
    write(mAccount.port, value);
}
QString User::VornServerIP() const
{
    return read(mAccount.vornServerIP);
}
void User::setVornServerIP(const QString &value)
{
    write(mAccount.vornServerIP, value);
}
QString User::WebServerIP() const
{
    return read(mAccount.webServerIP);
}
void User::setWebServerIP(const QString &value)
{
    write(mAccount.webServerIP, value);
}
QString User::PrivateKey() const
{
    return read(mAccount.privateKey);
}
void User::setPrivateKey(const QString &value)
{
    write(mAccount.privateKey, value);
}
bool User::isDefaultKey() const
{
    return read(mAccount.isDefaultKey);
}
void User::setISDefaultKey(bool value)
{
    write(mAccount.isDefaultKey, value);
}
bool User::isVornUser() const
{
    return read(mAccount.isVornUser);
}
void User::setVornUser(bool value)
{
    write(mAccount.isVornUser, value);
}
bool User::isBusinessUser() const
{
    return read(mAccount.isBusinessUser);
}
void User::setIsBusinessUser(bool value)
{
    write(mAccount.isBusinessUser, value);
}
QString User::LoggedUserName() const
{
    return read(mAccount.loggedUserName);
}
void User::setLoggedUserName(const QString &value)
{
    write(mAccount.loggedUserName, value);
}
QString User::LoggedPassword() const
{
    return read(mAccount.loggedPassword);
}
void User::setLoggedPassword(const QString &value)
{
    write(mAccount.loggedPassword, value);
}
QString User::mMPCName() const
{
    return read(mAccount.mpcName);
}
void User::setMPCName(const QString &value)
{
    write(mAccount.mpcName, value);
}
QString User::EncodedPwd() const
{
    return read(mAccount.encodedPwd);
}
void User::setEncodedPwd(const QString &value)
{
    write(mAccount.encodedPwd, value);
}
QString User::EncodedPrivKey() const
{
    return read(mAccount.encodedPrivKey);
}
void User::setEncodedPvtKey(const QString &value)
{
    write(mAccount.encodedPrivKey, value);
}
QString User::Server1() const
{
    return read(mAccount.server1);
}
void User::setServer1Name(const QString &value)
{
    write(mAccount.server1, value);
}
QString User::mAccountPlanType() const
{
    return read(mAccount.accountPlanType);
}
void User::setMAccountPlanType(const QString &value)
{
    write(mAccount.accountPlanType, value);
}
bool User::mUnlimtedAccess() const
{
    return mUnlimitedAccess;
}
void User::setMUnlimtedAccess(bool value)
{
    mUnlimitedAccess = value;
}
bool User::mIsSubAccount() const
{
    return read(mAccount.isSubAccount);
}
void User::setMIsSubAccount(bool value)
{
    write(mAccount.isSubAccount, value);
}
QString User::WebServerAddress() const
{
    return read(mWebServerAddress);
}
void User::setWebServerAddress(const QString &value)
{
    write(mWebServerAddress, value);
}
bool User::isNewDBVornUser() const
{
    return mIsNewDBVornUser;
}
void User::setIsNewDBVornUser(bool value)
{
    mIsNewDBVornUser = value;
}
bool User::keyChainUnlockEnabled() const
{
    return mKeyChainUnlockEnabled;
}
void User::setKeyChainUnlockEnabled(bool value)
{
    mKeyChainUnlockEnabled = value;
}
QString User::serverIP() const
{
    return read(mAccount.serverIP);
}
void User::setServerIP(const QString &value)
{
    write(mAccount.serverIP, value);
}
QString User::token() const
{
    return read(mToken);
}
void User::setToken(const QString &value)
{
    write(mToken, value);
}

void User::fillFromLoginDetails(const QVariantMap &details, const QString &storagePort,
                                const std::function<QString()> &storedEncodedPrivateKey)
{
    const auto text = [&details](const char *key) {
        return details.value(QString::fromLatin1(key)).toString();
    };
    const auto has = [&details](const char *key) { return details.contains(QString::fromLatin1(key)); };
    const bool vorn = details.value(QStringLiteral("isVorn"), true).toBool();
    setVornUser(vorn);
    setUserName(text("Username"));
    if (has("serverName"))
        setVornServerIP(text("serverName"));
    if (has("pvtkey"))
        setPrivateKey(text("pvtkey"));
    if (!vorn) {
        setPassword(decryptedString(text("QuarvelPassword")));
        setPort(RsyncPlainPort::argument());
        return;
    }
    setPassword(text("Password"));
    setPort(QStringLiteral("--port=") + storagePort);
    if (has("EPassword"))
        setEncodedPwd(decryptedString(text("EPassword")));
    if (has("encpvtkey"))
        setEncodedPvtKey(decryptedString(text("encpvtkey")));
    else if (storedEncodedPrivateKey)
        setEncodedPvtKey(storedEncodedPrivateKey());
}

void User::SaveCertificateIdentityData()
{
    const QString path =
        StandardPath::standardize(ZPLocalizedString(QStringLiteral("ClientIdentityFilePath")));
    QByteArray bytes;
    if (ZPLoggerSupport::readWholeFile(path, &bytes) != ZPLoggerSupport::ReadResult::Read ||
        bytes.isEmpty()) {
        traceIdentity(QStringLiteral("Client identity not readable at %1").arg(path));
        write(mIdentityText, QString());
        return;
    }
    write(mIdentityText, urlEncode::encodePerRequirement(QString::fromLatin1(bytes.toHex())));
}

QByteArray User::decodeCertificateData() const
{
    const QString text = urlEncode::decodePerRequirement(read(mIdentityText));
    // Whole pairs only; anything that is not a hex digit makes the slot unreadable.
    const QString hex = text.left(text.size() & ~qsizetype(1));
    for (const QChar c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c.unicode() < 128 ? c.unicode() : 'g')))
            return {};
    }
    return QByteArray::fromHex(hex.toLatin1());
}

std::optional<QSslConfiguration> User::getIdentityForCertificate() const
{
    auto identity =
        openIdentity(decodeCertificateData(), BuiltInSecrets::clientIdentityPassphrase().toUtf8());
    if (!identity)
        traceIdentity(QStringLiteral("Failed to unlocked in identity for certificate"));
    return identity;
}
