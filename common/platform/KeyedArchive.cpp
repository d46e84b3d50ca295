#include "common/platform/KeyedArchive.h"

#include "common/platform/PropertyList.h"
#include "common/platform/PropertyListBounds.h"
#include "common/platform/RegularFile.h"
#include "common/platform/SafeFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <cmath>

namespace {

const QString kNull = QStringLiteral("$null");
const QString kClass = QStringLiteral("$class");
const QString kObjects = QStringLiteral("NS.objects");
const QString kKeys = QStringLiteral("NS.keys");

// NS.time counts seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateOffset = 978307200;
// Archives are flat (objects refer to each other by index), so a deep chain only comes from a
// broken or hostile file; the limit keeps the decoder's recursion off the end of the stack.
constexpr int kMaxDepth = 512;
// Objects once every shared reference is expanded, as the property-list bounds count them.
constexpr qint64 kMaxExpanded = 4 * 1024 * 1024;

const QStringList kArrayClasses = {"NSArray",      "NSMutableArray", "NSSet",
                                   "NSMutableSet", "NSOrderedSet",   "NSMutableOrderedSet"};
const QStringList kDictionaryClasses = {"NSDictionary", "NSMutableDictionary"};
const QStringList kStringClasses = {"NSString", "NSMutableString"};
const QStringList kDataClasses = {"NSData", "NSMutableData"};

bool isInteger(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isUnsigned(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::UInt || id == QMetaType::ULong || id == QMetaType::ULongLong ||
           id == QMetaType::UShort || id == QMetaType::UChar;
}

bool isNumber(const QVariant &v)
{
    const int id = v.metaType().id();
    return isInteger(v) || id == QMetaType::Double || id == QMetaType::Float;
}

bool isScalar(const QVariant &v)
{
    return isNumber(v) || v.metaType().id() == QMetaType::Bool;
}

bool is(const QVariant &v, QMetaType::Type type)
{
    return v.metaType().id() == type;
}

QString typeName(const QVariant &v)
{
    return v.isValid() ? QString::fromLatin1(v.typeName()) : QStringLiteral("nothing");
}

// Scalars in the few property-list types they are stored as.
QVariant normalisedScalar(const QVariant &v)
{
    if (is(v, QMetaType::Bool))
        return v.toBool();
    if (isInteger(v))
        return isUnsigned(v) ? QVariant(v.toULongLong()) : QVariant(v.toLongLong());
    return v.toDouble();
}

QVariant uid(quint64 value)
{
    return QVariant::fromValue(PlistUid{value});
}

std::optional<quint64> asUid(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<PlistUid>())
        return v.value<PlistUid>().value;
    return std::nullopt;
}

class Encoder {
public:
    std::optional<QVariantMap> encode(const QVariantMap &topLevel)
    {
        QVariantMap top;
        for (auto it = topLevel.cbegin(); it != topLevel.cend(); ++it) {
            const auto ref = reference(it.value());
            if (!ref)
                return std::nullopt;
            top.insert(it.key(), *ref);
        }
        return QVariantMap{{"$archiver", QStringLiteral("NSKeyedArchiver")},
                           {"$version", qlonglong(100000)},
                           {"$top", top},
                           {"$objects", mObjects}};
    }

    QString error;

private:
    std::optional<QVariant> fail(const QString &message)
    {
        if (error.isEmpty())
            error = message;
        return std::nullopt;
    }

    quint64 append(const QVariant &entry)
    {
        mObjects.append(entry);
        return quint64(mObjects.size() - 1);
    }

    // Containers take their index before their elements, as NSKeyedArchiver numbers them.
    quint64 reserve() { return append(QVariant()); }

    QVariant classReference(const QString &className, const QStringList &classes)
    {
        const QString key = className + QChar('\n') + classes.join(QChar('\n'));
        auto it = mClasses.constFind(key);
        if (it == mClasses.cend()) {
            const QVariantMap entry{{"$classname", className}, {"$classes", classes}};
            it = mClasses.insert(key, append(entry));
        }
        return uid(*it);
    }

    std::optional<QVariant> reference(const QVariant &v)
    {
        if (!v.isValid())
            return uid(0);
        if (v.metaType() == QMetaType::fromType<ArchivedObject>())
            return object(v.value<ArchivedObject>());
        if (isScalar(v))
            return uid(append(normalisedScalar(v)));
        switch (v.metaType().id()) {
        case QMetaType::QString:
            return string(v.toString());
        case QMetaType::QByteArray:
            return uid(append(v.toByteArray()));
        case QMetaType::QDateTime:
            return date(v.toDateTime());
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return array(v.toList());
        case QMetaType::QVariantMap:
            return dictionary(v.toMap());
        case QMetaType::QVariantHash: {
            const QVariantHash hash = v.toHash();
            QVariantMap map;
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                map.insert(it.key(), it.value());
            return dictionary(map);
        }
        default:
            return fail(QStringLiteral("a value of type %1 cannot be archived").arg(typeName(v)));
        }
    }

    // Fields of an object: scalars inline, as encodeInteger:/encodeBool:/encodeDouble: store them.
    std::optional<QVariant> field(const QVariant &v)
    {
        if (isScalar(v))
            return normalisedScalar(v);
        return reference(v);
    }

    QVariant string(const QString &s)
    {
        if (s.isNull())
            return uid(0);
        auto it = mStrings.constFind(s);
        if (it == mStrings.cend())
            it = mStrings.insert(s, append(s));
        return uid(*it);
    }

    std::optional<QVariant> date(const QDateTime &when)
    {
        if (!when.isValid())
            return fail(QStringLiteral("an invalid date cannot be archived"));
        const double seconds = double(when.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateOffset);
        const QVariantMap entry{{"NS.time", seconds},
                                {kClass, classReference("NSDate", {"NSDate", "NSObject"})}};
        return uid(append(entry));
    }

    std::optional<QVariant> array(const QVariantList &list)
    {
        const quint64 index = reserve();
        QVariantList refs;
        refs.reserve(list.size());
        for (const QVariant &element : list) {
            const auto ref = reference(element);
            if (!ref)
                return std::nullopt;
            refs.append(*ref);
        }
        mObjects[qsizetype(index)] = QVariantMap{
            {kObjects, refs},
            {kClass, classReference("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"})}};
        return uid(index);
    }

    std::optional<QVariant> dictionary(const QVariantMap &map)
    {
        const quint64 index = reserve();
        QVariantList keys, values;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            keys.append(string(it.key().isNull() ? QStringLiteral("") : it.key()));
            const auto ref = reference(it.value());
            if (!ref)
                return std::nullopt;
            values.append(*ref);
        }
        mObjects[qsizetype(index)] =
            QVariantMap{{kKeys, keys},
                        {kObjects, values},
                        {kClass, classReference("NSMutableDictionary",
                                                {"NSMutableDictionary", "NSDictionary", "NSObject"})}};
        return uid(index);
    }

    std::optional<QVariant> object(const ArchivedObject &o)
    {
        if (o.className.isEmpty())
            return fail(QStringLiteral("an archived object needs a class name"));
        const quint64 index = reserve();
        QVariantMap entry;
        for (auto it = o.fields.cbegin(); it != o.fields.cend(); ++it) {
            const auto value = field(it.value());
            if (!value)
                return std::nullopt;
            // "$" keys belong to the archive; NSKeyedArchiver escapes a field's leading "$" the same way.
            const QString key = it.key().startsWith('$') ? QChar('$') + it.key() : it.key();
            entry.insert(key, *value);
        }
        const QStringList classes = o.classes.isEmpty() ? QStringList{o.className, "NSObject"} : o.classes;
        entry.insert(kClass, classReference(o.className, classes));
        mObjects[qsizetype(index)] = entry;
        return uid(index);
    }

    QVariantList mObjects{kNull};
    QHash<QString, quint64> mStrings;
    QHash<QString, quint64> mClasses;
};

class Decoder {
public:
    explicit Decoder(QVariantList objects) : mObjects(std::move(objects)) {}

    // A field, element or top-level value: references are resolved, scalars, texts and data
    // kept as they stand. Collections are always objects of their own in an archive.
    std::optional<QVariant> value(const QVariant &v, int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("objects are nested more than %1 deep").arg(kMaxDepth));
        if (const auto ref = asUid(v))
            return object(*ref, depth + 1);
        if (is(v, QMetaType::QVariantList) || is(v, QMetaType::QVariantMap))
            return fail(QStringLiteral("a %1 stands where an object reference belongs").arg(typeName(v)));
        return v;
    }

    QString error;

private:
    std::optional<QVariant> fail(const QString &message)
    {
        if (error.isEmpty())
            error = message;
        return std::nullopt;
    }

    std::optional<QVariant> object(quint64 ref, int depth)
    {
        if (ref == 0)
            return QVariant();
        if (ref >= quint64(mObjects.size()))
            return fail(QStringLiteral("reference %1 lies outside the %2 archived objects")
                            .arg(ref)
                            .arg(mObjects.size()));
        if (const auto it = mDone.constFind(ref); it != mDone.cend()) {
            // A shared object stands in full wherever it is referred to: what the archive expands
            // to is bounded, not only what it holds.
            mExpanded += mDoneSize.value(ref);
            if (mExpanded > kMaxExpanded)
                return fail(QStringLiteral("the archive expands to over %1 objects").arg(kMaxExpanded));
            return *it;
        }
        if (mActive.contains(ref))
            return fail(QStringLiteral("object %1 refers back to itself through its contents").arg(ref));

        const QVariant &entry = mObjects.at(qsizetype(ref));
        std::optional<QVariant> result;
        if (is(entry, QMetaType::QVariantMap)) {
            mActive.insert(ref);
            const qint64 before = mExpanded;
            result = decodeObject(entry.toMap(), ref, depth);
            mActive.remove(ref);
            mDoneSize.insert(ref, mExpanded - before + 1);
        } else if (isScalar(entry) || is(entry, QMetaType::QString) || is(entry, QMetaType::QByteArray) ||
                   is(entry, QMetaType::QDateTime)) {
            result = entry;
        } else {
            return fail(
                QStringLiteral("object %1 is a %2, not an archived object").arg(ref).arg(typeName(entry)));
        }
        if (result) {
            mDone.insert(ref, *result);
            if (++mExpanded > kMaxExpanded)
                return fail(QStringLiteral("the archive expands to over %1 objects").arg(kMaxExpanded));
        }
        return result;
    }

    struct ClassInfo {
        QString name;
        QStringList classes;
    };

    std::optional<ClassInfo> classOf(const QVariantMap &entry, quint64 ref)
    {
        const auto classRef = asUid(entry.value(kClass));
        if (!classRef) {
            fail(QStringLiteral("object %1 has no class reference").arg(ref));
            return std::nullopt;
        }
        if (*classRef == 0 || *classRef >= quint64(mObjects.size())) {
            fail(QStringLiteral("class reference %1 of object %2 lies outside the archived objects")
                     .arg(*classRef)
                     .arg(ref));
            return std::nullopt;
        }
        const QVariant &classEntry = mObjects.at(qsizetype(*classRef));
        const QVariant name = classEntry.toMap().value(QStringLiteral("$classname"));
        if (!is(classEntry, QMetaType::QVariantMap) || !is(name, QMetaType::QString) ||
            name.toString().isEmpty()) {
            fail(QStringLiteral("class entry %1 of object %2 has no class name").arg(*classRef).arg(ref));
            return std::nullopt;
        }
        ClassInfo info{name.toString(), {name.toString()}};
        const QVariant classes = classEntry.toMap().value(QStringLiteral("$classes"));
        if (classes.isValid()) {
            if (!is(classes, QMetaType::QVariantList)) {
                fail(QStringLiteral("class entry %1 has a malformed class chain").arg(*classRef));
                return std::nullopt;
            }
            info.classes.clear();
            for (const QVariant &c : classes.toList()) {
                if (!is(c, QMetaType::QString)) {
                    fail(QStringLiteral("class entry %1 has a malformed class chain").arg(*classRef));
                    return std::nullopt;
                }
                info.classes.append(c.toString());
            }
        }
        return info;
    }

    // The references under "NS.objects" or "NS.keys", decoded; a missing entry is an empty collection.
    std::optional<QVariantList> members(const QVariantMap &entry, const QString &key, quint64 ref, int depth)
    {
        const QVariant refs = entry.value(key);
        if (!refs.isValid())
            return QVariantList();
        if (!is(refs, QMetaType::QVariantList)) {
            fail(QStringLiteral("\"%1\" of object %2 is a %3, not an array")
                     .arg(key)
                     .arg(ref)
                     .arg(typeName(refs)));
            return std::nullopt;
        }
        QVariantList out;
        for (const QVariant &r : refs.toList()) {
            const auto d = value(r, depth);
            if (!d)
                return std::nullopt;
            out.append(*d);
        }
        return out;
    }

    std::optional<QVariant> decodeObject(const QVariantMap &entry, quint64 ref, int depth)
    {
        const auto cls = classOf(entry, ref);
        if (!cls)
            return std::nullopt;
        if (kArrayClasses.contains(cls->name)) {
            const auto list = members(entry, kObjects, ref, depth);
            return list ? std::optional<QVariant>(*list) : std::nullopt;
        }
        if (kDictionaryClasses.contains(cls->name))
            return dictionary(entry, ref, depth);
        if (kStringClasses.contains(cls->name))
            return typed(entry, "NS.string", QMetaType::QString, ref, depth);
        if (kDataClasses.contains(cls->name))
            return typed(entry, "NS.data", QMetaType::QByteArray, ref, depth);
        if (cls->name == QLatin1String("NSDate"))
            return date(entry, ref);
        return custom(entry, *cls, depth);
    }

    std::optional<QVariant> typed(const QVariantMap &entry, const char *key, QMetaType::Type type,
                                  quint64 ref, int depth)
    {
        const auto v = value(entry.value(QLatin1String(key)), depth);
        if (!v)
            return std::nullopt;
        if (!is(*v, type))
            return fail(QStringLiteral("\"%1\" of object %2 is a %3")
                            .arg(QLatin1String(key))
                            .arg(ref)
                            .arg(typeName(*v)));
        return v;
    }

    std::optional<QVariant> date(const QVariantMap &entry, quint64 ref)
    {
        const QVariant time = entry.value(QStringLiteral("NS.time"));
        const double seconds = time.toDouble();
        if (!isNumber(time) || !std::isfinite(seconds) || std::abs(seconds) > 1e13)
            return fail(QStringLiteral("object %1 is a date without a usable \"NS.time\"").arg(ref));
        const qint64 ms = std::llround(seconds * 1000.0) + kReferenceDateOffset * 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    }

    std::optional<QVariant> dictionary(const QVariantMap &entry, quint64 ref, int depth)
    {
        const auto keys = members(entry, kKeys, ref, depth);
        if (!keys)
            return std::nullopt;
        const auto values = members(entry, kObjects, ref, depth);
        if (!values)
            return std::nullopt;
        if (keys->size() != values->size())
            return fail(QStringLiteral("dictionary %1 has %2 keys for %3 values")
                            .arg(ref)
                            .arg(keys->size())
                            .arg(values->size()));
        QVariantMap out;
        for (qsizetype i = 0; i < keys->size(); ++i) {
            const QVariant &key = keys->at(i);
            if (!is(key, QMetaType::QString) && !isNumber(key))
                return fail(QStringLiteral("dictionary %1 has a key of type %2").arg(ref).arg(typeName(key)));
            out.insert(key.toString(), values->at(i));
        }
        return out;
    }

    std::optional<QVariant> custom(const QVariantMap &entry, const ClassInfo &cls, int depth)
    {
        ArchivedObject object{cls.name, cls.classes, {}};
        for (auto it = entry.cbegin(); it != entry.cend(); ++it) {
            QString key = it.key();
            if (key.startsWith(QLatin1String("$$")))
                key.remove(0, 1);
            else if (key.startsWith('$'))
                continue;
            const auto v = value(it.value(), depth);
            if (!v)
                return std::nullopt;
            object.fields.insert(key, *v);
        }
        return QVariant::fromValue(object);
    }

    const QVariantList mObjects;
    QHash<quint64, QVariant> mDone;
    // How many objects each decoded object stands for once expanded, and the total so far.
    QHash<quint64, qint64> mDoneSize;
    qint64 mExpanded = 0;
    QSet<quint64> mActive;
};

std::optional<QVariantMap> decode(const QVariant &root, QString *error)
{
    const auto failed = [error](const QString &message) -> std::optional<QVariantMap> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (!is(root, QMetaType::QVariantMap))
        return failed(
            QStringLiteral("not a keyed archive: the root is a %1, not a dictionary").arg(typeName(root)));
    const QVariantMap map = root.toMap();
    const QVariant archiver = map.value(QStringLiteral("$archiver"));
    if (archiver != QVariant(QStringLiteral("NSKeyedArchiver")))
        return failed(QStringLiteral("not a keyed archive: \"$archiver\" is %1").arg(typeName(archiver)));
    const QVariant objects = map.value(QStringLiteral("$objects"));
    if (!is(objects, QMetaType::QVariantList) || objects.toList().value(0) != QVariant(kNull))
        return failed(QStringLiteral(
            "malformed keyed archive: \"$objects\" is not an array that begins with \"$null\""));
    const QVariant top = map.value(QStringLiteral("$top"));
    if (!is(top, QMetaType::QVariantMap))
        return failed(QStringLiteral("malformed keyed archive: \"$top\" is missing or not a dictionary"));

    Decoder decoder(objects.toList());
    QVariantMap out;
    const QVariantMap entries = top.toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const auto v = decoder.value(it.value(), 0);
        if (!v)
            return failed(QStringLiteral("malformed keyed archive: %1").arg(decoder.error));
        out.insert(it.key(), *v);
    }
    return out;
}

} // namespace

QByteArray KeyedArchive::archivedData(const QVariantMap &topLevel, QString *error)
{
    Encoder encoder;
    const auto root = encoder.encode(topLevel);
    if (!root) {
        if (error)
            *error = encoder.error;
        return {};
    }
    const QByteArray bytes = PropertyList::toData(*root, PropertyList::Format::Binary);
    if (bytes.isEmpty() && error)
        *error = QStringLiteral("the archive cannot be written as a property list");
    return bytes;
}

std::optional<QVariantMap> KeyedArchive::unarchive(const QByteArray &data, QString *error)
{
    QString plistError;
    const QVariant root = PropertyList::fromData(data, &plistError);
    if (!root.isValid()) {
        if (error)
            *error = QStringLiteral("not a keyed archive: %1").arg(plistError);
        return std::nullopt;
    }
    return decode(root, error);
}

std::optional<QVariantMap> KeyedArchive::read(const QString &path, QString *error)
{
    // As PropertyList::read: a regular file only, never blocking, within the property-list bound.
    const RegularFile::Content content = RegularFile::read(path, PropertyListBounds().maxBytes);
    if (!content.ok()) {
        if (error)
            *error = content.error;
        return std::nullopt;
    }
    return unarchive(content.bytes, error);
}

bool KeyedArchive::write(const QString &path, const QVariantMap &topLevel, QString *error)
{
    const QByteArray bytes = archivedData(topLevel, error);
    if (bytes.isEmpty())
        return false;
    return SafeFile::replace(path, bytes, 0600, error);
}
