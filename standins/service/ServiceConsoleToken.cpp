#include "standins/service/ServiceConsoleToken.h"

#include <QByteArray>

#include <array>

namespace {

// Must equal the computer's rearrangement of a token's groups.
constexpr std::array<int, 4> kServerTimeSwap = {3, 2, 0, 1};
const QString kPathEscape = QStringLiteral("5F2A9E7C1B4D");

QString permute(const QString &text, bool inverse)
{
    const qsizetype groups = text.size() / 4;
    QString out(groups * 4, Qt::Uninitialized);
    for (qsizetype g = 0; g < groups; ++g) {
        for (int i = 0; i < 4; ++i) {
            if (inverse)
                out[g * 4 + kServerTimeSwap[i]] = text.at(g * 4 + i);
            else
                out[g * 4 + i] = text.at(g * 4 + kServerTimeSwap[i]);
        }
    }
    return out;
}

} // namespace

QString ServiceConsoleToken::encode(qint64 secondsSince1970)
{
    return permute(QString::number(secondsSince1970) + QStringLiteral("000000"), false);
}

std::optional<qint64> ServiceConsoleToken::decode(const QString &token)
{
    const QString plain = permute(token, true);
    if (plain.size() <= 6 || !plain.endsWith(QStringLiteral("000000")))
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = plain.chopped(6).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return seconds;
}

QString ServiceConsoleToken::clientIdentifier()
{
    return QStringLiteral("7c3e91a0d45b");
}

QString ServiceConsoleToken::decodeSegment(const QString &segment)
{
    QString b64 = segment;
    b64.replace(kPathEscape, QStringLiteral("/"));
    return QString::fromUtf8(QByteArray::fromBase64(b64.toLatin1()));
}
