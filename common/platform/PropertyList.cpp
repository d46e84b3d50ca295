#include "common/platform/PropertyList.h"

#include "common/platform/PropertyListBounds.h"
#include "common/platform/RegularFile.h"
#include "common/platform/SafeFile.h"
#include "common/platform/Utf8Text.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <bit>
#include <clocale>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateOffset = 978307200;

// libplist frees a tree recursively, one call per level: the tree is taken apart from its leaves
// instead, so no nesting libplist built can reach the end of the stack.
void freeTree(plist_t root)
{
    std::vector<plist_t> path{root};
    while (!path.empty()) {
        plist_t node = path.back();
        plist_t child = nullptr;
        char *key = nullptr;
        const plist_type type = plist_get_node_type(node);
        if (type == PLIST_ARRAY && plist_array_get_size(node) > 0) {
            child = plist_array_get_item(node, plist_array_get_size(node) - 1);
        } else if (type == PLIST_DICT && plist_dict_get_size(node) > 0) {
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            plist_dict_next_item(node, it, &key, &child);
            free(it);
        }
        if (!child) {
            free(key);
            path.pop_back();
            if (path.empty())
                plist_free(node);
            continue;
        }
        const plist_type childType = plist_get_node_type(child);
        const bool hasChildren = (childType == PLIST_ARRAY && plist_array_get_size(child) > 0) ||
                                 (childType == PLIST_DICT && plist_dict_get_size(child) > 0);
        if (hasChildren)
            path.push_back(child);
        else if (type == PLIST_ARRAY)
            plist_array_remove_item(node, plist_array_get_size(node) - 1);
        else
            plist_dict_remove_item(node, key);
        free(key);
    }
}

// libplist reads and writes a <real> with the C library's number functions, which follow the
// process locale that Qt set from the user's settings: under a decimal comma "0.25" read as 0. Its
// XML runs under the C locale on this thread instead.
class CNumericLocale {
public:
    CNumericLocale() : mWas(c() ? uselocale(c()) : locale_t(nullptr)) {}
    ~CNumericLocale()
    {
        if (mWas)
            uselocale(mWas);
    }
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
    static locale_t c()
    {
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        return locale;
    }
    locale_t mWas;
};

struct PlistFree {
    void operator()(plist_t p) const { freeTree(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The values libplist built, as Qt values; nesting deeper than the bounds admit (however the text
// got past them) stops the conversion with `failure` set rather than running off the stack.
QVariant toVariant(plist_t node, int depth, int maxDepth, QString *failure)
{
    if (depth > maxDepth) {
        if (failure->isEmpty())
            *failure = QStringLiteral("property list nested over %1 levels").arg(maxDepth);
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        // XML spells a UID as {"CF$UID": n}; libplist writes it so but does not read it back.
        if (plist_dict_get_size(node) == 1) {
            plist_t uid = plist_dict_get_item(node, "CF$UID");
            if (uid && plist_get_node_type(uid) == PLIST_UINT) {
                uint64_t v = 0;
                plist_get_uint_val(uid, &v);
                return QVariant::fromValue(PlistUid{v});
            }
        }
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            if (failure->isEmpty())
                map.insert(Utf8Text::decode(key), toVariant(value, depth + 1, maxDepth, failure));
            free(key);
        }
        free(it);
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(int(n));
        for (uint32_t i = 0; i < n && failure->isEmpty(); ++i)
            list.append(toVariant(plist_array_get_item(node, i), depth + 1, maxDepth, failure));
        return list;
    }
    case PLIST_STRING: {
        char *s = nullptr;
        plist_get_string_val(node, &s);
        QString out = Utf8Text::decode(s ? s : "");
        free(s);
        return out;
    }
    case PLIST_KEY: {
        char *s = nullptr;
        plist_get_key_val(node, &s);
        QString out = Utf8Text::decode(s ? s : "");
        free(s);
        return out;
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return qlonglong(v);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_DATA: {
        char *d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        QByteArray out(d, qsizetype(len));
        free(d);
        return out;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The library hands out the fraction without its sign: before 2001 it counts back from
        // sec. (Within the first second before 2001 the sign is lost altogether.)
        const qint64 fractionMs = qRound64(usec / 1000.0);
        const qint64 ms = (qint64(sec) + kReferenceDateOffset) * 1000 + (sec < 0 ? -fractionMs : fractionMs);
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant::fromValue(PlistUid{v});
    }
    default:
        return {};
    }
}

plist_t fromVariant(const QVariant &v)
{
    if (v.canConvert<PlistUid>() && v.metaType() == QMetaType::fromType<PlistUid>())
        return plist_new_uid(v.value<PlistUid>().value);
    switch (v.metaType().id()) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t item = fromVariant(it.value());
            if (!item) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), item);
        }
        return dict;
    }
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return fromVariant(map);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        const QVariantList list = v.toList();
        for (const QVariant &e : list) {
            plist_t item = fromVariant(e);
            if (!item) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, item);
        }
        return array;
    }
    case QMetaType::QString:
        return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return plist_new_uint(uint64_t(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray data = v.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QDateTime: {
        if (!v.toDateTime().isValid())
            return nullptr;
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kReferenceDateOffset * 1000;
        qint64 sec = ms / 1000;
        qint64 rem = ms % 1000;
        if (rem < 0) {
            rem += 1000;
            sec -= 1;
        }
        // The library keeps the seconds in 32 bits (1933 to 2069): refused rather than wrapped.
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
            return nullptr;
        return plist_new_date(int32_t(sec), int32_t(rem * 1000));
    }
    default:
        return nullptr;
    }
}

// The binary form written by us: libplist's own writer keeps only 32 bits of a UID. Objects are
// written children first, so each container already knows its children's numbers; nothing is
// shared, as in libplist's output.
class BinaryWriter {
public:
    QByteArray write(plist_t root)
    {
        mRefSize = bytesFor(count(root));
        const quint64 top = object(root);
        const quint64 tableOffset = quint64(mOut.size());
        const int offsetSize = bytesFor(tableOffset);
        for (quint64 offset : mOffsets)
            appendBigEndian(offset, offsetSize);
        mOut += QByteArray(6, '\0');
        mOut += char(offsetSize);
        mOut += char(mRefSize);
        appendBigEndian(mOffsets.size(), 8);
        appendBigEndian(top, 8);
        appendBigEndian(tableOffset, 8);
        return mOut;
    }

private:
    static int bytesFor(quint64 value)
    {
        return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
    }
    static int log2Of(int bytes) { return bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3; }

    static quint64 count(plist_t node)
    {
        quint64 n = 1;
        if (plist_get_node_type(node) == PLIST_ARRAY) {
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                n += count(plist_array_get_item(node, i));
        } else if (plist_get_node_type(node) == PLIST_DICT) {
            forEachItem(node, [&n](const char *, plist_t value) { n += 1 + count(value); });
        }
        return n;
    }

    template <typename Visit> static void forEachItem(plist_t dict, Visit visit)
    {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(dict, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(dict, it, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            visit(key, value);
            free(key);
        }
        free(it);
    }

    void appendBigEndian(quint64 value, int bytes)
    {
        for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
            mOut += char((value >> shift) & 0xFF);
    }

    void marker(int type, quint64 length)
    {
        if (length < 15) {
            mOut += char((type << 4) | int(length));
            return;
        }
        mOut += char((type << 4) | 0x0F);
        const int bytes = bytesFor(length);
        mOut += char(0x10 | log2Of(bytes));
        appendBigEndian(length, bytes);
    }

    quint64 begin()
    {
        mOffsets.push_back(quint64(mOut.size()));
        return mOffsets.size() - 1;
    }

    quint64 string(const QString &text)
    {
        const quint64 index = begin();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            marker(0x5, quint64(text.size()));
            mOut += text.toLatin1();
        } else {
            marker(0x6, quint64(text.size()));
            for (QChar c : text)
                appendBigEndian(c.unicode(), 2);
        }
        return index;
    }

    quint64 object(plist_t node)
    {
        switch (plist_get_node_type(node)) {
        case PLIST_ARRAY: {
            std::vector<quint64> children;
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                children.push_back(object(plist_array_get_item(node, i)));
            const quint64 index = begin();
            marker(0xA, children.size());
            for (quint64 child : children)
                appendBigEndian(child, mRefSize);
            return index;
        }
        case PLIST_DICT: {
            std::vector<quint64> keys;
            std::vector<quint64> values;
            forEachItem(node, [&](const char *key, plist_t value) {
                keys.push_back(string(Utf8Text::decode(key)));
                values.push_back(object(value));
            });
            const quint64 index = begin();
            marker(0xD, keys.size());
            for (quint64 key : keys)
                appendBigEndian(key, mRefSize);
            for (quint64 value : values)
                appendBigEndian(value, mRefSize);
            return index;
        }
        case PLIST_STRING: {
            char *text = nullptr;
            plist_get_string_val(node, &text);
            const quint64 index = string(Utf8Text::decode(text ? text : ""));
            free(text);
            return index;
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            const quint64 index = begin();
            mOut += char(value ? 0x09 : 0x08);
            return index;
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            const quint64 index = begin();
            // Negative numbers take eight bytes, as every reader expects them.
            const int bytes = qint64(value) < 0 ? 8 : bytesFor(value);
            mOut += char(0x10 | log2Of(bytes));
            appendBigEndian(value, bytes);
            return index;
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            const quint64 index = begin();
            mOut += char(0x23);
            appendBigEndian(std::bit_cast<quint64>(value), 8);
            return index;
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            const quint64 index = begin();
            mOut += char(0x33);
            // The fraction comes without its sign, as the reader above takes it.
            const double fraction = usec / 1000000.0;
            appendBigEndian(std::bit_cast<quint64>(sec < 0 ? sec - fraction : sec + fraction), 8);
            return index;
        }
        case PLIST_DATA: {
            char *data = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &data, &length);
            const quint64 index = begin();
            marker(0x4, length);
            mOut += QByteArray(data, qsizetype(length));
            free(data);
            return index;
        }
        case PLIST_UID: {
            uint64_t value = 0;
            plist_get_uid_val(node, &value);
            const quint64 index = begin();
            const int bytes = bytesFor(value);
            mOut += char(0x80 | (bytes - 1));
            appendBigEndian(value, bytes);
            return index;
        }
        default: {
            const quint64 index = begin();
            mOut += char(0x00);
            return index;
        }
        }
    }

    QByteArray mOut{"bplist00"};
    std::vector<quint64> mOffsets;
    int mRefSize = 1;
};

} // namespace

QVariant PropertyList::fromData(const QByteArray &data, QString *error)
{
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("empty property list");
        return {};
    }
    const PropertyListBounds bounds;
    QString refused;
    if (data.startsWith("bplist00")) {
        QVariant value = bounds.readBinary(data, &refused);
        if (!refused.isEmpty() && error)
            *error = refused;
        return value;
    }
    if (!bounds.admits(data, &refused)) {
        if (error)
            *error = refused;
        return {};
    }
    plist_t root = nullptr;
    {
        const CNumericLocale numbers;
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    }
    if (!root) {
        if (error)
            *error = QStringLiteral("not a property list");
        return {};
    }
    PlistPtr guard(root);
    QString failure;
    QVariant value = toVariant(root, 1, bounds.maxDepth, &failure);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return {};
    }
    return value;
}

QVariant PropertyList::read(const QString &path, QString *error)
{
    // The file may be a user's: a regular file only, opened without blocking or following a link,
    // and read no further than the bounds admit.
    const RegularFile::Content content = RegularFile::read(path, PropertyListBounds().maxBytes);
    if (!content.ok()) {
        if (error)
            *error = content.error;
        return {};
    }
    return fromData(content.bytes, error);
}

QVariantMap PropertyList::readDictionary(const QString &path)
{
    const QVariant v = read(path);
    return v.metaType().id() == QMetaType::QVariantMap ? v.toMap() : QVariantMap{};
}

QByteArray PropertyList::toData(const QVariant &value, Format format)
{
    plist_t root = fromVariant(value);
    if (!root)
        return {};
    PlistPtr guard(root);
    if (format == Format::Binary)
        return BinaryWriter().write(root);
    char *out = nullptr;
    uint32_t len = 0;
    {
        const CNumericLocale numbers;
        plist_to_xml(root, &out, &len);
    }
    QByteArray bytes(out, qsizetype(len));
    plist_to_xml_free(out);
    return bytes;
}

bool PropertyList::write(const QString &path, const QVariant &value, Format format, QString *error,
                         mode_t mode)
{
    const QByteArray bytes = toData(value, format);
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("value cannot be written as a property list");
        return false;
    }
    return SafeFile::replace(path, bytes, mode, error);
}
