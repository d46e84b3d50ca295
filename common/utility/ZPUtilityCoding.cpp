#include "common/utility/ZPUtilityBase.h"

#include "common/platform/PeerNumber.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/utility/urlEncode.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <zlib.h>

namespace {

const QString kSessionTime = QStringLiteral("MM-dd-yyyy HH:mm:ss");
// What gunzipData unpacks at most.
constexpr qsizetype kMaxUnzippedBytes = 4 * 1024 * 1024;

// zlib's window bits for a gzip wrapper.
constexpr int kGzipWindow = 15 + 16;

QString fileDigest(const QString &path, qint64 blockSize, const QString &failure)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure;
    QCryptographicHash hash(QCryptographicHash::Md5);
    while (!file.atEnd()) {
        const QByteArray block = file.read(blockSize);
        if (block.isEmpty())
            break;
        hash.addData(block);
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString firstMatch(const QString &text, const QString &pattern, bool toEnd)
{
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = expression.match(text);
    if (!expression.isValid() || !match.hasMatch())
        return QStringLiteral("");
    return toEnd ? text.mid(match.capturedStart()) : match.captured(0);
}

const QString kQuotedText = QStringLiteral("\"(.*)\"");

} // namespace

QVariant ZPUtilityBase::getObjectFromJSONString(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return {};
    return document.toVariant();
}

QString ZPUtilityBase::getJSONstringFromObject(const QVariant &object)
{
    const int type = object.metaType().id();
    if (type != QMetaType::QVariantMap && type != QMetaType::QVariantList &&
        type != QMetaType::QVariantHash && type != QMetaType::QStringList)
        return {};
    return QString::fromUtf8(QJsonDocument::fromVariant(object).toJson(QJsonDocument::Compact));
}

QVariant ZPUtilityBase::getBase64DecodedObjectFromString(const QString &text)
{
    const std::optional<QByteArray> bytes = urlEncode::base64DecodeString(text);
    if (!bytes)
        return text;
    return getObjectFromJSONString(QString::fromUtf8(*bytes));
}

QByteArray ZPUtilityBase::gzipData(const QByteArray &data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return {};
    out.truncate(written);
    return out;
}

std::optional<QByteArray> ZPUtilityBase::gunzipData(const QByteArray &data)
{
    // A few kilobytes from outside must not unpack into gigabytes: past the bound nothing is
    // unpacked at all.
    z_stream stream{};
    // 32 more: a zlib header is accepted as well as a gzip one.
    if (inflateInit2(&stream, kGzipWindow + 16) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        const qsizetype produced = qsizetype(sizeof buffer - stream.avail_out);
        if (out.size() + produced > kMaxUnzippedBytes) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        out.append(buffer, produced);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

QString ZPUtilityBase::getCompressedStringFromString(const QString &text)
{
    return urlEncode::base64EncodeData(gzipData(text.toUtf8()));
}

QString ZPUtilityBase::decompressedStringFromString(const QString &text)
{
    const std::optional<QByteArray> compressed = urlEncode::base64DecodeString(text);
    if (!compressed)
        return {};
    const std::optional<QByteArray> plain = gunzipData(*compressed);
    if (!plain)
        return {};
    return QString::fromUtf8(*plain);
}

QString ZPUtilityBase::MD4HashOfString(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return hash_stringFromDigest(QCryptographicHash::hash(bytes, QCryptographicHash::Md4));
}

QString ZPUtilityBase::hash_stringFromDigest(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

QString ZPUtilityBase::MD5HashValueForFilepath(const QString &path)
{
    return fileDigest(path, 512, QStringLiteral("ERROR GETTING FILE MD5"));
}

QString ZPUtilityBase::get_File_checksum(const QString &path)
{
    return fileDigest(path, 64, QStringLiteral(""));
}

QString ZPUtilityBase::HMACHashOfString(const QString &text, const QString &key, int algorithm)
{
    static const QCryptographicHash::Algorithm kAlgorithms[] = {
        QCryptographicHash::Sha1,   QCryptographicHash::Md5,    QCryptographicHash::Sha256,
        QCryptographicHash::Sha384, QCryptographicHash::Sha512, QCryptographicHash::Sha224,
    };
    if (algorithm < 0 || algorithm >= int(std::size(kAlgorithms)))
        return {};
    return hash_stringFromDigest(
        QMessageAuthenticationCode::hash(text.toUtf8(), key.toUtf8(), kAlgorithms[algorithm]));
}

QString ZPUtilityBase::getLogTimeWithMiliSeconds()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy-HH-mm-ss.zzz"));
}

QString ZPUtilityBase::trimPath(const QString &text, const QString &pattern)
{
    return firstMatch(text, pattern, false);
}

QString ZPUtilityBase::trimSpecialPath(const QString &text, const QString &pattern)
{
    return firstMatch(text, pattern, true);
}

QString ZPUtilityBase::getVornOutSpecialFileName(const QString &line)
{
    return trimSpecialPath(line, QStringLiteral("\\[(.*)"));
}

QString ZPUtilityBase::getVornOutFileName1(const QString &line)
{
    const QString bracketed = trimPath(line, QStringLiteral("\\[(.*)\\]"));
    return bracketed.isEmpty() ? trimPath(line, kQuotedText) : bracketed;
}

QString ZPUtilityBase::getFileName(const QString &line)
{
    return trimPath(line, kQuotedText);
}

quint32 ZPUtilityBase::randomNumberBetween(quint32 min, quint32 max)
{
    const quint32 span = max - min + 1; // unsigned: wraps as the original's arithmetic did
    if (span == 0)
        return min + QRandomGenerator::global()->generate();
    return min + QRandomGenerator::global()->bounded(span);
}

QString ZPUtilityBase::convertDateFormatToUnixWithIntegerType(const QString &text)
{
    if (text.isNull())
        return {};
    const QDateTime date = QDateTime::fromString(text, kSessionTime);
    return QString::number(date.isValid() ? date.toSecsSinceEpoch() : 0);
}

QString ZPUtilityBase::convertDateFormatToGMT(const QString &seconds)
{
    if (seconds.isNull())
        return {};
    return QDateTime::fromSecsSinceEpoch(PeerNumber::toInt64(seconds.toDouble(), 0)).toString(kSessionTime);
}

bool ZPUtilityBase::compareDates(const QString &first, const QString &second)
{
    if (first.isNull() || second.isNull())
        return false;
    return first.toDouble() / 1e9 == second.toDouble() / 1e9;
}

QString ZPUtilityBase::removePrefixedZeroesFromString(const QString &text)
{
    if (text.isNull())
        return {};
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    const QString rest = text.mid(i);
    return rest.isEmpty() ? QStringLiteral("0") : rest;
}

QString ZPUtilityBase::appendZeroesToString(const QString &text)
{
    if (text.isNull() || text.size() >= 20)
        return {};
    return text.rightJustified(20, QLatin1Char('0'));
}

QRectF ZPUtilityBase::centerFrameForWindowFrame(const QRectF &frame)
{
    const QString preferences = SystemLocations::userPreferencesFolder(StandardPath::homeDirectory()) +
                                QStringLiteral("com.dezidizav.Quarvel.plist");
    const QString saved = PropertyList::readDictionary(preferences)
                              .value(QStringLiteral("NSWindow Frame MainWindow"))
                              .toString();
    const QStringList parts = saved.split(QLatin1Char(' '));
    if (saved.isEmpty() || parts.size() < 4)
        return QRectF();
    const double x = parts.at(0).toDouble();
    const double y = parts.at(1).toDouble();
    const double width = parts.at(2).toDouble();
    const double height = parts.at(3).toDouble();
    return QRectF(x + width / 2 - frame.width() / 2, y + height / 2 - frame.height() / 2, frame.width(),
                  frame.height());
}
