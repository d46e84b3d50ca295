#include "common/utility/ZPUtilityBase.h"

#include "common/platform/BuiltInSecrets.h"
#include "common/platform/MainBundle.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPException.h"
#include "common/platform/ZipArchive.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/utility/urlEncode.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <memory>
#include <openssl/evp.h>
#include <sys/random.h>

namespace {

constexpr int kAESBlock = 16;

QByteArray zeroFilledBlock(const QString &text)
{
    QByteArray block = text.toUtf8().left(kAESBlock);
    block.append(QByteArray(kAESBlock - block.size(), '\0'));
    return block;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

// ---- Key-file check files ----

QString formatted(const QString &key, const QVariantList &arguments)
{
    return ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), arguments);
}

// K of the account: its stored key file is K "ENCL".
QString keyFileBase(const QString &user)
{
    return StandardPath::standardize(formatted(QStringLiteral("EncKeyPath"), {user}));
}

// The profile's own folder of the account: the check files are the user's, written at sign-in.
QString accountFolder(const QString &user)
{
    return StandardPath::standardize(formatted(QStringLiteral("UserFolder"), {user}));
}

void writeCheckFile(const QString &path, const QString &digest)
{
    QString error;
    if (!SafeFile::replace(path, digest.toUtf8(), 0600, &error))
        qInfo("Check file not written: %s", qPrintable(error));
}

std::optional<QString> readCheckFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

bool sameReadableTexts(const QString &first, const QString &second)
{
    const auto a = readCheckFile(first);
    const auto b = readCheckFile(second);
    return a && b && *a == *b;
}

// ---- Trust-information archive ----

struct TrustPaths {
    QString archive;
    QString extractionFolder;
    QString memberBase; // E: the encoded machine identifier
};

std::optional<TrustPaths> trustPaths(const QString &user)
{
    if (user.isNull())
        return std::nullopt;
    const QString machine = ZPUtilityBase::machineID();
    if (machine.isEmpty())
        return std::nullopt;
    const auto path = [&user](const QString &file) {
        return StandardPath::standardize(formatted(QStringLiteral("macInfoPath"), {user, file}));
    };
    return TrustPaths{path(user + QStringLiteral("_sec")), path(user + QStringLiteral("_secTemp")),
                      urlEncode::encodePerRequirement(machine)};
}

QString trustPassword(const QString &user)
{
    return urlEncode::encodePerRequirement(user) + BuiltInSecrets::trustArchivePasswordSuffix();
}

bool storesDictionary()
{
    return MainBundle::application() == MainBundle::Application::Windowed;
}

QString readAndRemove(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    file.remove();
    return text;
}

} // namespace

QString ZPUtilityBase::md5HashOfFilePath(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QStringLiteral("");
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(path);
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

QString ZPUtilityBase::md5HashOfString(const QString &text)
{
    // The text up to its first zero character, as the check files were always digested.
    const qsizetype zero = text.indexOf(QChar(0));
    const QByteArray bytes = (zero < 0 ? text : text.left(zero)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString ZPUtilityBase::getBase64EncodedStringFromString(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QByteArray ZPUtilityBase::randomDataOfLength(qsizetype count)
{
    QByteArray bytes(qMax<qsizetype>(count, 0), '\0');
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, size_t(bytes.size() - filled), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ZPException(QStringLiteral("NSInternalInconsistencyException"),
                              QStringLiteral("Unable to generate random bytes: %1").arg(errno));
        }
        filled += n;
    }
    return bytes;
}

std::optional<QByteArray> ZPUtilityBase::AES128Operation(int operation, const QByteArray &data,
                                                         const QString &key, const QString &iv)
{
    if (operation != 0 && operation != 1)
        return std::nullopt;
    const bool encrypt = operation == 0;
    const QByteArray keyBlock = zeroFilledBlock(key);
    const QByteArray ivBlock = zeroFilledBlock(iv);
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                          reinterpret_cast<const unsigned char *>(keyBlock.constData()),
                          reinterpret_cast<const unsigned char *>(ivBlock.constData()), encrypt ? 1 : 0) != 1)
        return std::nullopt;
    QByteArray out(data.size() + kAESBlock, '\0');
    int written = 0;
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                         reinterpret_cast<const unsigned char *>(data.constData()), int(data.size())) != 1)
        return std::nullopt;
    int last = 0;
    if (EVP_CipherFinal_ex(context.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &last) !=
        1)
        return std::nullopt;
    out.truncate(written + last);
    return out;
}

void ZPUtilityBase::createTempCheckSums(const QString &user)
{
    const QString base = keyFileBase(user);
    writeCheckFile(base + QStringLiteral("ENCLTEMP.chk"), md5HashOfFilePath(base + QStringLiteral("ENCL")));
    writeCheckFile(accountFolder(user) + QStringLiteral("/%1temp.chk").arg(user), md5HashOfString(user));
}

bool ZPUtilityBase::validateCheckSums(const QString &user)
{
    const QString base = keyFileBase(user);
    const QString root = accountFolder(user);
    return sameReadableTexts(base + QStringLiteral("ENCL.chk"), base + QStringLiteral("ENCLTEMP.chk")) &&
           sameReadableTexts(root + QStringLiteral("/%1.chk").arg(user),
                             root + QStringLiteral("/%1temp.chk").arg(user));
}

void ZPUtilityBase::updateTrustInfoForUser(const QString &user, const QVariant &value)
{
    const auto paths = trustPaths(user);
    if (!paths)
        return;
    ZipArchive::Member member;
    if (storesDictionary()) {
        const QJsonDocument json(QJsonObject::fromVariantMap(value.toMap()));
        member = {paths->memberBase + QStringLiteral(".plist"),
                  urlEncode::encodePerRequirement(QString::fromUtf8(json.toJson(QJsonDocument::Indented)))
                      .toUtf8()};
    } else {
        member = {paths->memberBase + QStringLiteral(".txt"),
                  urlEncode::encodePerRequirement(QString::number(value.toInt())).toUtf8()};
    }
    // The member goes into the archive from memory: its plain form never lies on disk.
    QString error;
    if (!ZipArchive::create(paths->archive, {member}, trustPassword(user), &error))
        qWarning("Trust information of an account not stored: %s", qPrintable(error));
}

int ZPUtilityBase::readTrustInfoForUser(const QString &user)
{
    const auto paths = trustPaths(user);
    if (!paths || !QFileInfo::exists(paths->archive))
        return 0;
    QString error;
    if (!ZipArchive::extractAll(paths->archive, paths->extractionFolder, trustPassword(user), &error)) {
        qWarning("Trust information of an account not read: %s", qPrintable(error));
        QDir(paths->extractionFolder).removeRecursively();
        return 0;
    }
    int value = 0;
    const QString flag = readAndRemove(paths->extractionFolder + QLatin1Char('/') + paths->memberBase +
                                       QStringLiteral(".txt"));
    if (!flag.isNull())
        value = urlEncode::decodePerRequirement(flag) == QLatin1String("1") ? 1 : 0;
    if (MainBundle::application() != MainBundle::Application::Engine) {
        const QString stored = readAndRemove(paths->extractionFolder + QLatin1Char('/') + paths->memberBase +
                                             QStringLiteral(".plist"));
        if (!stored.isNull()) {
            const QJsonDocument json =
                QJsonDocument::fromJson(urlEncode::decodePerRequirement(stored).toUtf8());
            value = json.object().value(QStringLiteral("twofaType")).toInt();
        }
    }
    QDir(paths->extractionFolder).removeRecursively();
    return value;
}
