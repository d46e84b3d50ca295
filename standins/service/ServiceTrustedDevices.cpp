#include "standins/service/ServiceTrustedDevices.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>

#include <openssl/evp.h>

#include <memory>

namespace {

// Must match the applications' built-in account-server key.
constexpr char kFixedKey[] = "Zq4#tW9uLm2!xR7v";

QJsonObject readState(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeState(const QString &path, const QJsonObject &state, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(state).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

} // namespace

ServiceTrustedDevices::ServiceTrustedDevices(QString storeDir) : mStoreDir(std::move(storeDir)) {}

QString ServiceTrustedDevices::statePath() const { return mStoreDir + QStringLiteral("/trusted-devices.json"); }
QString ServiceTrustedDevices::mailPath() const { return mStoreDir + QStringLiteral("/trusted-mail.jsonl"); }

QString ServiceTrustedDevices::emailFor(const QString &user) { return user + QStringLiteral("@example.invalid"); }

QByteArray ServiceTrustedDevices::fixedKey() { return QByteArray(kFixedKey); }

bool ServiceTrustedDevices::isTrusted(const QString &user) const
{
    return readState(statePath()).value(user).toObject().value(QStringLiteral("trusted")).toBool();
}

bool ServiceTrustedDevices::setTrusted(const QString &user, bool trusted, QString *error)
{
    QJsonObject state = readState(statePath());
    QJsonObject entry = state.value(user).toObject();
    entry.insert(QStringLiteral("trusted"), trusted);
    entry.remove(QStringLiteral("code"));
    state.insert(user, entry);
    return writeState(statePath(), state, error);
}

std::optional<QString> ServiceTrustedDevices::sendCode(const QString &user, QString *error)
{
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    QJsonObject state = readState(statePath());
    QJsonObject entry = state.value(user).toObject();
    entry.insert(QStringLiteral("code"), code);
    state.insert(user, entry);
    if (!writeState(statePath(), state, error))
        return std::nullopt;
    QFile mail(mailPath());
    if (!mail.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(mailPath());
        return std::nullopt;
    }
    const QJsonObject line{{QStringLiteral("user"), user},
                           {QStringLiteral("email"), emailFor(user)},
                           {QStringLiteral("code"), code}};
    mail.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    return emailFor(user);
}

bool ServiceTrustedDevices::verifyCode(const QString &user, const QString &code)
{
    QJsonObject state = readState(statePath());
    QJsonObject entry = state.value(user).toObject();
    const QString expected = entry.value(QStringLiteral("code")).toString();
    if (expected.isEmpty() || code != expected)
        return false;
    entry.remove(QStringLiteral("code"));
    entry.insert(QStringLiteral("trusted"), true);
    state.insert(user, entry);
    return writeState(statePath(), state, nullptr);
}

std::optional<QString> ServiceTrustedDevices::unprotect(const QString &field)
{
    return unprotect(field, QByteArray(kFixedKey));
}

std::optional<QString> ServiceTrustedDevices::unprotect(const QString &field, const QByteArray &key)
{
    if (key.size() != 16)
        return std::nullopt;
    QByteArray text = field.toLatin1();
    text.replace("\r\n", "");
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 32 || decoded.decoded.size() % 16 != 0)
        return std::nullopt;
    const QByteArray &cipher = decoded.decoded;
    struct Free {
        void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
    };
    std::unique_ptr<EVP_CIPHER_CTX, Free> context(EVP_CIPHER_CTX_new());
    const unsigned char iv[16] = {};
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                                       reinterpret_cast<const unsigned char *>(key.constData()), iv) != 1)
        return std::nullopt;
    QByteArray plain(cipher.size() + 16, '\0');
    int written = 0;
    int last = 0;
    if (EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(plain.data()), &written,
                          reinterpret_cast<const unsigned char *>(cipher.constData()), int(cipher.size())) != 1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(plain.data()) + written, &last) != 1)
        return std::nullopt;
    plain.truncate(written + last);
    if (plain.size() < 16)
        return std::nullopt;
    return QString::fromUtf8(plain.mid(16));
}
