#include "engine/foundation/AccountKeyChecks.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"

#include <QCryptographicHash>

#include <optional>

namespace {

// A digest file holds 32 hexadecimal characters; anything much longer is no digest.
constexpr qint64 kMaxDigestBytes = 256;

std::optional<QByteArray> readFile(const QString &path, const QString &profile, qint64 bound)
{
    if (path.isEmpty())
        return std::nullopt;
    ProfileFiles::Content content = ProfileFiles::read(path, profile, bound);
    if (!content.ok())
        return std::nullopt;
    return std::move(content.bytes);
}

QByteArray md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace

bool AccountKeyChecks::hold(const QString &profile, const QString &account)
{
    if (profile.isEmpty() || account.isEmpty() || account.contains(QLatin1Char('/')))
        return false;
    const QString keyBase = ProfileAccountFiles::path(QStringLiteral("EncKeyPath"), profile, account);
    const QString folder = ProfileAccountFiles::path(QStringLiteral("UserFolder"), profile, account);
    if (keyBase.isEmpty() || folder.isEmpty())
        return false;
    const auto key = readFile(keyBase + QStringLiteral("ENCL"), profile, ProfileFiles::kMaxBytes);
    const auto keyDigest = readFile(keyBase + QStringLiteral("ENCL.chk"), profile, kMaxDigestBytes);
    const auto accountDigest =
        readFile(folder + QLatin1Char('/') + account + QStringLiteral(".chk"), profile, kMaxDigestBytes);
    return key && keyDigest && accountDigest && *keyDigest == md5(*key) && *accountDigest == md5(account.toUtf8());
}

bool AccountKeyChecks::keyMarked(const QString &account)
{
    return keyMarked(account, ProfileFiles::KnownProfile{});
}

bool AccountKeyChecks::keyMarked(const QString &account, const ProfileFiles::KnownProfile &known)
{
    return !ProfileAccountFiles::profileKeeping(QStringLiteral("EncKeyPath"), account, QStringLiteral("ENCL"),
                                                known)
                .isEmpty();
}
