#include "standins/service/ServiceAccountBook.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QSet>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {
constexpr int kIterations = 20000;

QByteArray pbkdf2(const QString &secret, const QByteArray &salt, int iterations)
{
    const QByteArray utf8 = secret.toUtf8();
    QByteArray out(32, '\0');
    PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                      reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
                      EVP_sha256(), int(out.size()), reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

// Each transfer-engine run starts a session, so the same password is checked again and again
// against the same digest. A pair that verified is remembered by a hash of both (never the secret
// itself), and only a pair that verified: a wrong secret always costs the full derivation.
class VerifiedPairs {
public:
    static QByteArray keyOf(const QString &digest, const QString &secret)
    {
        const QByteArray material = digest.toUtf8() + '\0' + secret.toUtf8();
        QByteArray key(EVP_MAX_MD_SIZE, '\0');
        unsigned int length = 0;
        EVP_Digest(material.constData(), size_t(material.size()),
                   reinterpret_cast<unsigned char *>(key.data()), &length, EVP_sha256(), nullptr);
        key.truncate(qsizetype(length));
        return key;
    }
    bool contains(const QByteArray &key)
    {
        const QMutexLocker lock(&mLock);
        return mKeys.contains(key);
    }
    void insert(const QByteArray &key)
    {
        const QMutexLocker lock(&mLock);
        if (mKeys.size() >= kMaxPairs)
            mKeys.clear();
        mKeys.insert(key);
    }

private:
    static constexpr qsizetype kMaxPairs = 256;
    QMutex mLock;
    QSet<QByteArray> mKeys;
};

VerifiedPairs &verifiedPairs()
{
    static VerifiedPairs pairs;
    return pairs;
}

QJsonObject toJson(const ServiceAccountBook::Account &account)
{
    QJsonArray computers;
    for (const auto &c : account.computers)
        computers.append(QJsonObject{{QStringLiteral("deviceId"), c.deviceId},
                                     {QStringLiteral("nickName"), c.nickName},
                                     {QStringLiteral("deleted"), c.deleted}});
    return QJsonObject{{QStringLiteral("user"), account.user},
                       {QStringLiteral("passwordDigest"), account.passwordDigest},
                       {QStringLiteral("keyDigest"), account.keyDigest},
                       {QStringLiteral("type"), account.type},
                       {QStringLiteral("status"), account.status},
                       {QStringLiteral("quotaBytes"), double(account.quotaBytes)},
                       {QStringLiteral("rsyncFolder"), account.rsyncFolder},
                       {QStringLiteral("mappedUser"), account.mappedUser},
                       {QStringLiteral("newDatabase"), account.newDatabase},
                       {QStringLiteral("syncConfigured"), account.syncConfigured},
                       {QStringLiteral("tabViewPlanType"), account.tabViewPlanType},
                       {QStringLiteral("accountKind"), account.accountKind},
                       {QStringLiteral("quotaServer"), account.quotaServer},
                       {QStringLiteral("computers"), computers}};
}

ServiceAccountBook::Account fromJson(const QJsonObject &object)
{
    ServiceAccountBook::Account account;
    account.user = object.value(QStringLiteral("user")).toString().toLower();
    account.passwordDigest = object.value(QStringLiteral("passwordDigest")).toString();
    account.keyDigest = object.value(QStringLiteral("keyDigest")).toString();
    account.type = object.value(QStringLiteral("type")).toInt();
    account.status = object.value(QStringLiteral("status")).toString(QStringLiteral("active"));
    account.quotaBytes = qint64(object.value(QStringLiteral("quotaBytes")).toDouble());
    account.rsyncFolder = object.value(QStringLiteral("rsyncFolder")).toString();
    account.mappedUser = object.value(QStringLiteral("mappedUser")).toString();
    account.newDatabase = object.value(QStringLiteral("newDatabase")).toBool();
    account.syncConfigured = object.value(QStringLiteral("syncConfigured")).toBool();
    account.tabViewPlanType = object.value(QStringLiteral("tabViewPlanType")).toInt();
    account.accountKind = object.value(QStringLiteral("accountKind")).toString(QStringLiteral("QUARVEL"));
    account.quotaServer = object.value(QStringLiteral("quotaServer")).toString();
    for (const auto &value : object.value(QStringLiteral("computers")).toArray()) {
        const QJsonObject c = value.toObject();
        account.computers.append({c.value(QStringLiteral("deviceId")).toString(),
                                  c.value(QStringLiteral("nickName")).toString(),
                                  c.value(QStringLiteral("deleted")).toBool()});
    }
    return account;
}
} // namespace

ServiceAccountBook::ServiceAccountBook(QString storeDir) : mStoreDir(std::move(storeDir)) {}

QString ServiceAccountBook::path() const
{
    return mStoreDir + QStringLiteral("/accounts.json");
}

bool ServiceAccountBook::reloadIfChanged(QString *error)
{
    const QFileInfo info(path());
    if (!info.exists()) {
        mAccounts.clear();
        mReadSize = -1;
        return true;
    }
    if (info.lastModified() == mReadStamp && info.size() == mReadSize)
        return true;
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("accounts file is not valid JSON: %1").arg(parseError.errorString());
        return false;
    }
    QList<Account> accounts;
    for (const auto &value : doc.object().value(QStringLiteral("accounts")).toArray())
        accounts.append(fromJson(value.toObject()));
    mAccounts = accounts;
    mReadStamp = info.lastModified();
    mReadSize = info.size();
    return true;
}

bool ServiceAccountBook::save(QString *error)
{
    QJsonArray list;
    for (const auto &account : mAccounts)
        list.append(toJson(account));
    QSaveFile file(path());
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("accounts"), list}}).toJson());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

const ServiceAccountBook::Account *ServiceAccountBook::find(const QString &user) const
{
    for (const auto &account : mAccounts)
        if (account.user == user.toLower())
            return &account;
    return nullptr;
}

ServiceAccountBook::Account *ServiceAccountBook::find(const QString &user)
{
    for (auto &account : mAccounts)
        if (account.user == user.toLower())
            return &account;
    return nullptr;
}

void ServiceAccountBook::put(const Account &account)
{
    Account copy = account;
    copy.user = copy.user.toLower();
    if (Account *existing = find(copy.user)) {
        *existing = copy;
        return;
    }
    mAccounts.append(copy);
}

bool ServiceAccountBook::remove(const QString &user)
{
    for (qsizetype i = 0; i < mAccounts.size(); ++i) {
        if (mAccounts.at(i).user == user.toLower()) {
            mAccounts.removeAt(i);
            return true;
        }
    }
    return false;
}

QString ServiceAccountBook::digest(const QString &secret)
{
    QByteArray salt(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size()));
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toHex()),
             QString::fromLatin1(pbkdf2(secret, salt, kIterations).toHex()));
}

bool ServiceAccountBook::matches(const QString &digest, const QString &secret)
{
    const QStringList parts = digest.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String("pbkdf2-sha256"))
        return false;
    const int iterations = parts.at(1).toInt();
    if (iterations <= 0)
        return false;
    const QByteArray key = VerifiedPairs::keyOf(digest, secret);
    if (verifiedPairs().contains(key))
        return true;
    const QByteArray expected = QByteArray::fromHex(parts.at(3).toLatin1());
    const QByteArray actual = pbkdf2(secret, QByteArray::fromHex(parts.at(2).toLatin1()), iterations);
    const bool same = expected.size() == actual.size() &&
                      CRYPTO_memcmp(expected.constData(), actual.constData(), actual.size()) == 0;
    if (same)
        verifiedPairs().insert(key);
    return same;
}

QString ServiceAccountBook::statusText(const QString &status)
{
    if (status == QLatin1String("blocked"))
        return QStringLiteral("account has been blocked");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("account has been cancelled");
    if (status == QLatin1String("expired"))
        return QStringLiteral("account has been expired");
    if (status == QLatin1String("maintenance"))
        return QStringLiteral("account is under maintenance");
    return {};
}
