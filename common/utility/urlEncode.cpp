#include "common/utility/urlEncode.h"

#include <array>

namespace {

// The two fixed rearrangements the console servers apply as well: output unit i of a group of
// four is input unit k[i].
constexpr std::array<int, 4> kContentSwap = {2, 0, 3, 1};
constexpr std::array<int, 4> kServerTimeSwap = {3, 2, 0, 1};

QString permuteGroups(const QString &text, const std::array<int, 4> &order, bool inverse)
{
    const qsizetype groups = text.size() / 4;
    QString out(groups * 4, Qt::Uninitialized);
    for (qsizetype g = 0; g < groups; ++g) {
        const qsizetype base = g * 4;
        for (int i = 0; i < 4; ++i) {
            if (inverse)
                out[base + order[i]] = text.at(base + i);
            else
                out[base + i] = text.at(base + order[i]);
        }
    }
    return out;
}

// UTF-8 that also carries unpaired surrogates (as their three-byte form), so that a swap which
// splits a surrogate pair still survives the round trip through bytes.
QByteArray toBytes(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), text.at(i + 1).unicode());
            ++i;
        }
        if (cp < 0x80) {
            out.append(char(cp));
        } else if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::optional<QString> fromBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    qsizetype i = 0;
    const auto byteAt = [&bytes](qsizetype k) { return uchar(bytes.at(k)); };
    while (i < bytes.size()) {
        const uchar lead = byteAt(i);
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + extra >= bytes.size())
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const uchar c = byteAt(i + k);
            if ((c & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF)
            return std::nullopt;
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += extra + 1;
    }
    return out;
}

QString channelEncode(const QString &text, bool padWholeGroups)
{
    if (text.isEmpty())
        return QStringLiteral("");
    const qsizetype length = text.size();
    qsizetype pad = 4 - length % 4;
    if (pad == 4 && !padWholeGroups)
        pad = 0;
    const QString swapped = urlEncode::swapCharsToEnc(text + QString(pad, QLatin1Char('#')));
    const QString header =
        QString::number(pad) + QStringLiteral("%1").arg(length, 10, 10, QLatin1Char('0')) + swapped;
    const QString inner = urlEncode::swapCharsToEnc(urlEncode::base64EncodeData(toBytes(header)));
    return urlEncode::base64EncodeData(toBytes(inner));
}

bool isDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

std::optional<QString> channelDecode(const QString &encoded)
{
    const auto outer = urlEncode::base64DecodeString(encoded);
    if (!outer)
        return std::nullopt;
    const auto swapped = fromBytes(*outer);
    if (!swapped)
        return std::nullopt;
    const auto innerBytes = urlEncode::base64DecodeString(urlEncode::swapCharsToDec(*swapped));
    if (!innerBytes)
        return std::nullopt;
    const auto header = fromBytes(*innerBytes);
    if (!header || header->size() < 11 || !isDigits(QStringView(*header).left(11)))
        return std::nullopt;
    const qsizetype pad = header->at(0).digitValue();
    const qsizetype length = QStringView(*header).mid(1, 10).toLongLong();
    if (header->size() - 11 < pad + length)
        return std::nullopt;
    const QString body = header->mid(11, pad + length);
    // Whole groups are swapped back; a tail the encoder never makes stays as it is.
    const qsizetype whole = body.size() / 4 * 4;
    return (urlEncode::swapCharsToDec(body.left(whole)) + body.mid(whole)).left(length);
}

int alphabetValue(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

} // namespace

QString urlEncode::encodePerRequirement(const QString &text)
{
    return channelEncode(text, true);
}

QString urlEncode::encodePerRequirementForCLUEncoding(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    const qsizetype length = text.size();
    const qsizetype pad = 4 - length % 4;
    const QString header = QString::number(pad) + QStringLiteral("%1").arg(length, 10, 10, QLatin1Char('0')) +
                           text + QString(pad, QLatin1Char('#'));
    return base64EncodeData(base64EncodeData(header.toUtf8()).toUtf8());
}

QString urlEncode::encodePerRequirementForWebSock(const QString &text)
{
    return channelEncode(text, false);
}

QString urlEncode::decodePerRequirement(const QString &encoded, bool *ok)
{
    if (ok)
        *ok = true;
    if (encoded.isEmpty())
        return QStringLiteral("");
    const auto decoded = channelDecode(encoded);
    if (!decoded) {
        if (ok)
            *ok = false;
        return QStringLiteral("");
    }
    return decoded->isNull() ? QStringLiteral("") : *decoded;
}

QString urlEncode::swapCharsToEnc(const QString &text)
{
    return permuteGroups(text, kContentSwap, false);
}

QString urlEncode::swapCharsToDec(const QString &text)
{
    return permuteGroups(text, kContentSwap, true);
}

QString urlEncode::base64EncodeData(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64());
}

std::optional<QByteArray> urlEncode::base64DecodeString(const QString &text)
{
    if (text.isNull())
        return std::nullopt;
    QByteArray out;
    out.reserve(text.size() * 3 / 4);
    quint32 accumulator = 0;
    int count = 0;
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c > 0x7F)
            return std::nullopt;
        if (c == u'=' || c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f')
            continue;
        const int value = alphabetValue(c);
        if (value < 0)
            return std::nullopt;
        accumulator = (accumulator << 6) | quint32(value);
        if (++count == 4) {
            out.append(char(accumulator >> 16));
            out.append(char(accumulator >> 8));
            out.append(char(accumulator));
            accumulator = 0;
            count = 0;
        }
    }
    if (count == 1)
        return std::nullopt;
    if (count == 2) {
        out.append(char(accumulator >> 4));
    } else if (count == 3) {
        out.append(char(accumulator >> 10));
        out.append(char(accumulator >> 2));
    }
    return out;
}

QString urlEncode::encryptServerTime(qint64 secondsSince1970)
{
    return permuteGroups(QString::number(secondsSince1970) + QStringLiteral("000000"), kServerTimeSwap,
                         false);
}

QString urlEncode::decrtyptServerTime(const QString &token)
{
    return permuteGroups(token, kServerTimeSwap, true).chopped(qMin<qsizetype>(6, token.size() / 4 * 4));
}
