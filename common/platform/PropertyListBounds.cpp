#include "common/platform/PropertyListBounds.h"

#include "common/platform/PlistUid.h"
#include "common/platform/Utf8Text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QVariant>

#include <bit>
#include <cmath>

#include <cstring>
#include <vector>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateOffset = 978307200;

// What one value costs once read, beside its characters or bytes: the QVariant itself (or the
// libplist node an XML element becomes), and a dictionary's entry with its key again.
constexpr qint64 kValueBytes = 32;
constexpr qint64 kEntryBytes = 64;

QString tooMuchHeld(qint64 limit)
{
    return QStringLiteral("property list that would hold over %1 bytes once read (shared objects "
                          "counted wherever they are referred to)")
        .arg(limit);
}

bool refuse(QString *why, const QString &reason)
{
    if (why)
        *why = reason;
    return false;
}

quint64 bigEndian(const char *bytes, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[i]);
    return value;
}

// The binary form: objects, an offset table and a 32-byte trailer, read with bounds checks on
// every offset, length and reference. libplist is not used for it: it cannot read a UID of more
// than 32 bits and expands shared references without a limit.
class BinaryReader {
public:
    BinaryReader(const QByteArray &data, const PropertyListBounds &bounds)
        : mData(data), mBounds(bounds), mMaxHeld(bounds.maxHeldBytes(data.size()))
    {
    }

    QVariant read(QString *why)
    {
        const qsizetype size = mData.size();
        if (size < 8 + 32) {
            refuse(why, QStringLiteral("binary property list too short"));
            return {};
        }
        const char *trailer = mData.constData() + size - 32;
        mOffsetSize = quint8(trailer[6]);
        mRefSize = quint8(trailer[7]);
        mCount = bigEndian(trailer + 8, 8);
        const quint64 top = bigEndian(trailer + 16, 8);
        mTableOffset = bigEndian(trailer + 24, 8);
        if (mOffsetSize < 1 || mOffsetSize > 8 || mRefSize < 1 || mRefSize > 8 || mCount == 0 ||
            top >= mCount || mTableOffset < 8 || mTableOffset > quint64(size - 32) ||
            mCount > quint64(size) || (quint64(size - 32) - mTableOffset) / mOffsetSize < mCount) {
            refuse(why, QStringLiteral("binary property list with a broken trailer"));
            return {};
        }
        QVariant root = value(top, 1);
        if (!mFailure.isEmpty()) {
            refuse(why, mFailure);
            return {};
        }
        return root;
    }

private:
    QVariant fail(const QString &reason)
    {
        if (mFailure.isEmpty())
            mFailure = reason;
        return {};
    }
    QVariant broken() { return fail(QStringLiteral("binary property list with a broken object")); }

    // Counts bytes the result will hold before they are allocated; false once over the limit.
    bool hold(quint64 bytes)
    {
        if (bytes > quint64(mMaxHeld) || (mHeld += qint64(bytes)) > mMaxHeld) {
            fail(tooMuchHeld(mMaxHeld));
            return false;
        }
        return true;
    }

    bool offsetOf(quint64 object, quint64 *offset) const
    {
        if (object >= mCount)
            return false;
        *offset = bigEndian(mData.constData() + mTableOffset + object * mOffsetSize, mOffsetSize);
        return *offset >= 8 && *offset < mTableOffset;
    }

    bool within(quint64 at, quint64 length) const
    {
        return length <= mTableOffset && at <= mTableOffset - length;
    }

    // The length of a data, string or container object whose marker is at `at`; `at` ends after it.
    bool lengthAt(quint64 &at, quint64 *length) const
    {
        const quint8 info = quint8(mData.at(qsizetype(at))) & 0x0F;
        ++at;
        if (info != 0x0F) {
            *length = info;
            return true;
        }
        if (at >= mTableOffset)
            return false;
        const quint8 marker = quint8(mData.at(qsizetype(at)));
        if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3)
            return false;
        const int bytes = 1 << (marker & 0x0F);
        ++at;
        if (!within(at, quint64(bytes)))
            return false;
        *length = bigEndian(mData.constData() + at, bytes);
        at += quint64(bytes);
        return true;
    }

    QVariant string(quint64 at, quint64 length, bool utf16)
    {
        const quint64 bytes = utf16 ? length * 2 : length;
        if (length > mTableOffset || !within(at, bytes))
            return broken();
        if (!hold(length * 2))
            return {};
        const char *begin = mData.constData() + at;
        if (!utf16) {
            if (std::memchr(begin, 0, size_t(bytes)))
                return fail(QStringLiteral("property list with a NUL inside a string"));
            return Utf8Text::decode(QByteArrayView(begin, qsizetype(bytes)));
        }
        QString text(qsizetype(length), Qt::Uninitialized);
        for (quint64 i = 0; i < length; ++i) {
            const char16_t unit = char16_t(bigEndian(begin + 2 * i, 2));
            if (unit == 0)
                return fail(QStringLiteral("property list with a NUL inside a string"));
            text[qsizetype(i)] = QChar(unit);
        }
        // A surrogate without its partner has no UTF-8 form, so the value could not be written
        // back as read: it reads as U+FFFD, as a broken sequence of an XML list does.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (text.at(i).isSurrogate())
                text[i] = QChar::ReplacementCharacter;
        }
        return text;
    }

    QVariant value(quint64 object, int depth)
    {
        if (!mFailure.isEmpty())
            return {};
        if (++mReached > mBounds.maxObjects)
            return fail(QStringLiteral("property list with over %1 objects").arg(mBounds.maxObjects));
        if (depth > mBounds.maxDepth)
            return fail(QStringLiteral("property list nested over %1 levels").arg(mBounds.maxDepth));
        if (!hold(kValueBytes))
            return {};
        quint64 at = 0;
        if (!offsetOf(object, &at))
            return broken();
        const quint8 marker = quint8(mData.at(qsizetype(at)));
        const quint8 type = marker >> 4;
        const quint8 info = marker & 0x0F;
        const char *after = mData.constData() + at + 1;
        switch (type) {
        case 0x0: // null, booleans, fill
            if (info == 0x8 || info == 0x9)
                return info == 0x9;
            return info == 0x0 || info == 0xF ? QVariant() : broken();
        case 0x1: { // integer: up to eight bytes, or sixteen of which the low eight count
            if (info > 4 || !within(at + 1, quint64(1) << info))
                return broken();
            const int bytes = 1 << info;
            return qlonglong(bigEndian(after + (bytes > 8 ? bytes - 8 : 0), qMin(bytes, 8)));
        }
        case 0x2: // real
            if (info == 2 && within(at + 1, 4))
                return double(std::bit_cast<float>(quint32(bigEndian(after, 4))));
            if (info == 3 && within(at + 1, 8))
                return std::bit_cast<double>(bigEndian(after, 8));
            return broken();
        case 0x3: { // date: seconds from 2001-01-01 UTC
            if (info != 3 || !within(at + 1, 8))
                return broken();
            const double seconds = std::bit_cast<double>(bigEndian(after, 8));
            if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
                return broken();
            return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000) + kReferenceDateOffset * 1000,
                                                  QTimeZone::utc());
        }
        case 0x8: // uid
            if (info > 7 || !within(at + 1, quint64(info) + 1))
                return broken();
            return QVariant::fromValue(PlistUid{bigEndian(after, info + 1)});
        case 0x4:   // data
        case 0x5:   // ASCII string
        case 0x6: { // UTF-16 string
            quint64 length = 0;
            if (!lengthAt(at, &length))
                return broken();
            if (type != 0x4)
                return string(at, length, type == 0x6);
            if (!within(at, length))
                return broken();
            if (!hold(length))
                return {};
            return QByteArray(mData.constData() + at, qsizetype(length));
        }
        case 0xA:   // array
        case 0xC:   // set
        case 0xD: { // dictionary: the keys' references, then the values'
            quint64 count = 0;
            if (!lengthAt(at, &count))
                return broken();
            const quint64 refs = type == 0xD ? count * 2 : count;
            if (count > mCount * 2 || !within(at, refs * quint64(mRefSize)))
                return broken();
            const auto ref = [&](quint64 i) {
                return bigEndian(mData.constData() + at + i * mRefSize, mRefSize);
            };
            if (type != 0xD) {
                QVariantList list;
                for (quint64 i = 0; i < count && mFailure.isEmpty(); ++i)
                    list.append(value(ref(i), depth + 1));
                return list;
            }
            QVariantMap map;
            for (quint64 i = 0; i < count && mFailure.isEmpty(); ++i) {
                if (!hold(kEntryBytes))
                    return {};
                const QVariant key = value(ref(i), depth + 1);
                if (mFailure.isEmpty() && key.metaType().id() != QMetaType::QString)
                    return fail(QStringLiteral("property list with a key that is not a string"));
                map.insert(key.toString(), value(ref(count + i), depth + 1));
            }
            return map;
        }
        default:
            return broken();
        }
    }

    const QByteArray &mData;
    const PropertyListBounds &mBounds;
    int mOffsetSize = 0;
    int mRefSize = 0;
    quint64 mCount = 0;
    quint64 mTableOffset = 0;
    qint64 mReached = 0;
    const qint64 mMaxHeld;
    qint64 mHeld = 0;
    QString mFailure;
};

// Nesting and elements of an XML list as libplist's own tokenizer finds them, so what it builds
// is what is counted: inside a tag only double quotes hide a ">" (an attribute such as a="/>" does
// not make an element empty), instructions and the document type end past quoted text, comments
// and CDATA end at their own markers. Wherever libplist would stop with an error the count may
// run on: nothing after that point is ever built.
class XmlNesting {
public:
    enum class Verdict { Within, TooDeep, TooMany, TooLarge };

    explicit XmlNesting(const QByteArray &data) : mData(data), mSize(data.size()) {}

    // Besides nesting and elements, the bytes the read will hold: every element as a libplist
    // node and a Qt value, every byte of text between tags once in libplist's tree and twice as a
    // QString.
    Verdict count(int maxDepth, qint64 maxElements, qint64 maxHeld)
    {
        int depth = 0;
        qint64 elements = 0;
        qint64 held = 0;
        qsizetype textFrom = 0;
        const QByteArrayView view(mData);
        for (qsizetype at = mData.indexOf('<'); at >= 0 && at < mSize; at = mData.indexOf('<', at)) {
            held += 3 * (at - textFrom);
            if (held > maxHeld)
                return Verdict::TooLarge;
            const QByteArrayView rest = view.sliced(at);
            if (rest.startsWith("<?")) {
                at = past(at + 1, "?>", true); // from the "?" itself, as libplist looks
            } else if (rest.startsWith("<!--")) {
                at = past(at + 4, "-->", false);
            } else if (rest.startsWith("<![CDATA[")) {
                const qsizetype from = at;
                at = past(at + 9, "]]>", false);
                held += 3 * (at - from); // its text is a string's
            } else if (rest.startsWith("<!DOCTYPE")) {
                at = pastDocumentType(at + 9);
            } else if (rest.startsWith("<!")) {
                break; // libplist refuses any other declaration
            } else {
                // The name runs to white space or a bracket; the rest of the tag to ">" outside
                // double quotes. A "<" before that ends the parse.
                const qsizetype name = next(at + 1, " \r\n\t<>", false);
                const qsizetype close = name < mSize && mData.at(name) == '>' ? name : next(name, "<>", true);
                if (close >= mSize || mData.at(close) != '>')
                    break;
                if (mData.at(at + 1) == '/') {
                    depth = qMax(0, depth - 1);
                } else if (mData.at(close - 1) != '/') {
                    if (++depth > maxDepth)
                        return Verdict::TooDeep;
                }
                if (mData.at(at + 1) != '/' && ++elements > maxElements)
                    return Verdict::TooMany;
                if (mData.at(at + 1) != '/' && (held += 2 * kValueBytes) > maxHeld)
                    return Verdict::TooLarge;
                at = close + 1;
            }
            textFrom = at;
        }
        return Verdict::Within;
    }

private:
    static bool isOneOf(char c, const char *set) { return c != '\0' && std::strchr(set, c); }

    // The first of `stops` from `at`, skipping double-quoted text when `quoted`; the end when none.
    qsizetype next(qsizetype at, const char *stops, bool quoted) const
    {
        for (; at < mSize; ++at) {
            const char c = mData.at(at);
            if (quoted && c == '"') {
                const qsizetype close = mData.indexOf('"', at + 1);
                if (close < 0)
                    return mSize;
                at = close;
                continue;
            }
            if (isOneOf(c, stops))
                return at;
        }
        return mSize;
    }

    // Just past the first `marker` from `at`, skipping double-quoted text when `quoted`.
    qsizetype past(qsizetype at, const char *marker, bool quoted) const
    {
        const qsizetype length = qsizetype(qstrlen(marker));
        const QByteArrayView view(mData);
        for (; at < mSize; ++at) {
            if (view.sliced(at).startsWith(marker))
                return at + length;
            if (quoted && mData.at(at) == '"') {
                const qsizetype close = mData.indexOf('"', at + 1);
                if (close < 0)
                    return mSize;
                at = close;
            }
        }
        return mSize;
    }

    // The document type ends at ">", or with an internal subset opened by "[" at "]>".
    qsizetype pastDocumentType(qsizetype at) const
    {
        while (at < mSize) {
            at = next(at, " \t\r\n[>", true);
            if (at >= mSize)
                return mSize;
            if (mData.at(at) == '[')
                return past(at, "]>", true);
            if (mData.at(at) == '>')
                return at + 1;
            while (at < mSize && isOneOf(mData.at(at), " \t\r\n"))
                ++at;
        }
        return mSize;
    }

    const QByteArray &mData;
    const qsizetype mSize;
};

} // namespace

bool PropertyListBounds::admits(const QByteArray &data, QString *why) const
{
    if (data.size() > maxBytes)
        return refuse(why,
                      QStringLiteral("property list of %1 bytes, over %2").arg(data.size()).arg(maxBytes));
    return data.startsWith("bplist00") ? admitsBinary(data, why) : admitsXml(data, why);
}

bool PropertyListBounds::admitsBinary(const QByteArray &data, QString *why) const
{
    QString reason;
    readBinary(data, &reason);
    return reason.isEmpty() || refuse(why, reason);
}

QVariant PropertyListBounds::readBinary(const QByteArray &data, QString *why) const
{
    if (data.size() > maxBytes) {
        refuse(why, QStringLiteral("property list of %1 bytes, over %2").arg(data.size()).arg(maxBytes));
        return {};
    }
    return BinaryReader(data, *this).read(why);
}

bool PropertyListBounds::admitsXml(const QByteArray &data, QString *why) const
{
    // No NUL may stand in XML text, neither as a byte nor as a character reference.
    if (data.contains('\0'))
        return refuse(why, QStringLiteral("property list with a NUL byte"));
    // Never released: a logger thread may still read a property list while the process exits.
    static const QRegularExpression *const nulReference =
        new QRegularExpression(QStringLiteral("&#(0+|[xX]0+);"));
    if (nulReference->match(QString::fromLatin1(data)).hasMatch())
        return refuse(why, QStringLiteral("property list with a NUL inside a string"));

    const qint64 maxHeld = maxHeldBytes(data.size());
    const auto counted = XmlNesting(data).count(maxDepth, maxObjects, maxHeld);
    if (counted == XmlNesting::Verdict::TooDeep)
        return refuse(why, QStringLiteral("property list nested over %1 levels").arg(maxDepth));
    if (counted == XmlNesting::Verdict::TooMany)
        return refuse(why, QStringLiteral("property list with over %1 objects").arg(maxObjects));
    if (counted == XmlNesting::Verdict::TooLarge)
        return refuse(why, tooMuchHeld(maxHeld));
    return true;
}
