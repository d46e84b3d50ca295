#include "tests/support/TestBundle.h"

#include "common/platform/KeyedArchive.h"
#include "common/platform/PropertyList.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QVariant ref(quint64 n)
{
    return QVariant::fromValue(PlistUid{n});
}

QVariantMap classEntry(const QString &name)
{
    return {{"$classname", name}, {"$classes", QVariantList{name, "NSObject"}}};
}

// An archive root around the given objects ("$null" is prepended, so the first given object is 1).
QVariantMap archive(const QVariantList &objects, const QVariantMap &top = {{"root", ref(1)}})
{
    QVariantList all{QStringLiteral("$null")};
    all.append(objects);
    return {{"$archiver", "NSKeyedArchiver"}, {"$version", 100000}, {"$top", top}, {"$objects", all}};
}

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toTimeZone(QTimeZone::utc());
}

ArchivedObject item(const QVariantMap &fields)
{
    return {"QuarvelScheduleItem", {"QuarvelScheduleItem", "NSObject"}, fields};
}

} // namespace

TEST(KeyedArchive, WritesTheKeyedArchiverLayoutAsBinary)
{
    const QByteArray data = KeyedArchive::archivedData({{"Schedules", QVariantList{"a", 5, "a"}}});
    ASSERT_TRUE(data.startsWith("bplist00"));
    const QVariantMap root = PropertyList::fromData(data).toMap();
    EXPECT_EQ(root.value("$archiver"), QVariant("NSKeyedArchiver"));
    EXPECT_EQ(root.value("$version").toLongLong(), 100000);
    const QVariantList objects = root.value("$objects").toList();
    ASSERT_FALSE(objects.isEmpty());
    EXPECT_EQ(objects.first(), QVariant("$null"));

    const QVariant top = root.value("$top").toMap().value("Schedules");
    ASSERT_EQ(top.metaType(), QMetaType::fromType<PlistUid>());
    const QVariantMap list = objects.value(qsizetype(top.value<PlistUid>().value)).toMap();
    const QVariantMap cls = objects.value(qsizetype(list.value("$class").value<PlistUid>().value)).toMap();
    EXPECT_EQ(cls.value("$classname"), QVariant("NSMutableArray"));
    EXPECT_EQ(cls.value("$classes").toStringList(), QStringList({"NSMutableArray", "NSArray", "NSObject"}));

    QVariantList elements;
    for (const QVariant &r : list.value("NS.objects").toList())
        elements.append(objects.value(qsizetype(r.value<PlistUid>().value)));
    EXPECT_EQ(elements, QVariantList({"a", 5LL, "a"}));
    EXPECT_EQ(objects.count(QVariant("a")), 1) << "equal strings are stored once";
}

TEST(KeyedArchive, RoundTripsEveryValueType)
{
    const ArchivedObject inner{"FileSystemNode",
                               {"FileSystemNode", "NSObject"},
                               {{"fullPath", "/home/bob/a.txt"}, {"isAFile", true}, {"checkBoxState", -1LL}}};
    const QVariantMap top{
        {"strings", QVariantList{"", "plain", QString::fromUtf8("Gr\u00fc\u00dfe \u65e5\u672c")}},
        {"numbers", QVariantList{0LL, -42LL, 1LL << 40, 2.5, true, false}},
        {"data", QByteArray("\0\1\2\xff", 4)},
        {"dates", QVariantList{utc("2025-06-30T12:34:56.789Z"), utc("1970-01-01T00:00:00.000Z"),
                               utc("1999-12-31T23:59:59.250Z")}},
        {"nested", QVariantMap{{"empty list", QVariantList{}},
                               {"empty map", QVariantMap{}},
                               {QString::fromUtf8("\u00e9t\u00e9"), QVariantList{QVariantMap{{"x", 1LL}}}}}},
        {"objects",
         QVariantList{QVariant::fromValue(item({{"scheduleType", 0LL},
                                                {"username", "alice: bob"},
                                                {"$tag", "kept"},
                                                {"node", QVariant::fromValue(inner)},
                                                {"scheduleTime", utc("2025-01-01T08:00:00.000Z")},
                                                {"selectedDaysForSchedule", QVariantList{1LL, 3LL}},
                                                {"password", QVariant()}}))}},
    };
    QString error;
    const QByteArray data = KeyedArchive::archivedData(top, &error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();
    const auto back = KeyedArchive::unarchive(data, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(*back, top);
}

TEST(KeyedArchive, ConvertsWhatHasNoArchiveTypeOfItsOwn)
{
    // Other integer widths and floats come back as the plist's types; a null text is nil.
    const QVariantMap top{{"list", QVariantList{int(7), uint(8), float(0.5f), QString(), QVariant()}},
                          {"names", QStringList{"a", "b"}},
                          {"hash", QVariantHash{{"k", "v"}}},
                          {"local", QDateTime(QDate(2024, 3, 1), QTime(10, 0), QTimeZone(3600))}};
    const auto back = KeyedArchive::unarchive(KeyedArchive::archivedData(top));
    ASSERT_TRUE(back);
    const QVariantList list = back->value("list").toList();
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(list[0].toLongLong(), 7);
    EXPECT_EQ(list[1].toULongLong(), 8u);
    EXPECT_EQ(list[2].metaType().id(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(list[2].toDouble(), 0.5);
    EXPECT_FALSE(list[3].isValid());
    EXPECT_FALSE(list[4].isValid());
    EXPECT_EQ(back->value("names").toStringList(), QStringList({"a", "b"}));
    EXPECT_EQ(back->value("hash").toMap(), QVariantMap({{"k", "v"}}));
    EXPECT_EQ(back->value("local").toDateTime(), utc("2024-03-01T09:00:00.000Z")) << "the same instant";
}

TEST(KeyedArchive, ValuesWithoutArchivedFormAreRefused)
{
    const QVariantMap cases[] = {
        {{"url", QUrl("https://example.invalid/")}},
        {{"list", QVariantList{1, QVariant::fromValue(ArchivedObject{})}}},
        {{"date", QDateTime()}},
        {{"uid", ref(1)}},
    };
    for (const QVariantMap &top : cases) {
        QString error;
        EXPECT_TRUE(KeyedArchive::archivedData(top, &error).isEmpty()) << top.firstKey().toStdString();
        EXPECT_FALSE(error.isEmpty()) << top.firstKey().toStdString();
    }
}

TEST(KeyedArchive, ReadsAHandWrittenArchiveWithSharedObjects)
{
    QString error;
    const auto top =
        KeyedArchive::read(TestBundle::sourceDir() + "/tests/fixtures/platform/KeyedArchive.plist", &error);
    ASSERT_TRUE(top) << error.toStdString();

    const QVariantList schedules = top->value("Schedules").toList();
    ASSERT_EQ(schedules.size(), 2);
    ASSERT_EQ(schedules[0].metaType(), QMetaType::fromType<ArchivedObject>());
    const auto first = schedules[0].value<ArchivedObject>();
    const auto second = schedules[1].value<ArchivedObject>();
    EXPECT_EQ(first.className, "QuarvelScheduleItem");
    EXPECT_EQ(first.classes, QStringList({"QuarvelScheduleItem", "NSObject"}));

    const QVariantList days{1LL, 3LL};
    const QDateTime when = utc("2025-01-01T00:00:00.500Z");
    EXPECT_EQ(first.fields, QVariantMap({{"scheduleType", 0LL},
                                         {"frequency", 5LL},
                                         {"displayDesktopNotification", true},
                                         {"username", "alice: bob"},
                                         {"scheduleTime", when},
                                         {"selectedDaysForSchedule", days},
                                         {"password", QVariant()},
                                         {"$tag", "escaped"}}));
    // The second item refers to the first one's text, date and weekday list.
    EXPECT_EQ(second.fields, QVariantMap({{"scheduleType", 1LL},
                                          {"username", "alice: bob"},
                                          {"scheduleTime", when},
                                          {"selectedDaysForSchedule", days}}));

    EXPECT_EQ(top->value("Settings").toMap(), QVariantMap({{"processReferenceFile", "/home/bob/Documents"},
                                                           {"checksum", QByteArray("\0\1\2\xff", 4)},
                                                           {"1", "alice: bob"}}));
}

TEST(KeyedArchive, ReadsWhatItWroteInXmlToo)
{
    const QVariantMap top{{"Schedules", QVariantList{QVariant::fromValue(item({{"status", 3LL}}))}}};
    const QVariant root = PropertyList::fromData(KeyedArchive::archivedData(top));
    const auto back = KeyedArchive::unarchive(PropertyList::toData(root, PropertyList::Format::Xml));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, top);
}

TEST(KeyedArchive, MalformedArchivesGiveAnErrorNotACrash)
{
    const QVariantMap arrayClass = classEntry("NSArray");
    const QVariantMap objectClass = classEntry("Item");
    QVariantList deepChain;
    // Each array holds the next one: 3000 levels, far deeper than any real archive.
    for (int i = 1; i <= 3000; ++i)
        deepChain.append(
            QVariantMap{{"$class", ref(3001)}, {"NS.objects", QVariantList{ref(quint64(i + 1))}}});
    deepChain.append(arrayClass);
    deepChain[2999] = QVariantMap{{"$class", ref(3001)}, {"NS.objects", QVariantList{}}};
    // Thirty levels of arrays that each name the next level twice: 2^30 objects once expanded.
    QVariantList fanOut;
    for (int i = 1; i <= 30; ++i)
        fanOut.append(QVariantMap{{"$class", ref(32)}, {"NS.objects", QVariantList{ref(quint64(i + 1)), ref(quint64(i + 1))}}});
    fanOut.append("leaf");
    fanOut.append(arrayClass);

    struct Case {
        const char *what;
        QVariant root;
    };
    const Case cases[] = {
        {"root is an array", QVariantList{"$null"}},
        {"no $archiver",
         [] {
             QVariantMap m = archive({"x"});
             m.remove("$archiver");
             return m;
         }()},
        {"another archiver",
         [] {
             QVariantMap m = archive({"x"});
             m["$archiver"] = "NSArchiver";
             return m;
         }()},
        {"no $top",
         [] {
             QVariantMap m = archive({"x"});
             m.remove("$top");
             return m;
         }()},
        {"$top is an array",
         [] {
             QVariantMap m = archive({"x"});
             m["$top"] = QVariantList{ref(1)};
             return m;
         }()},
        {"no $objects",
         [] {
             QVariantMap m = archive({"x"});
             m.remove("$objects");
             return m;
         }()},
        {"$objects without $null",
         [] {
             QVariantMap m = archive({"x"});
             m["$objects"] = QVariantList{"x"};
             return m;
         }()},
        {"top reference out of range", archive({"x"}, {{"root", ref(2)}})},
        {"huge reference", archive({"x"}, {{"root", ref(~0ULL)}})},
        {"element reference out of range",
         archive({QVariantMap{{"$class", ref(2)}, {"NS.objects", QVariantList{ref(9)}}}, arrayClass})},
        {"object without class", archive({QVariantMap{{"NS.objects", QVariantList{}}}})},
        {"class is a string", archive({QVariantMap{{"$class", ref(2)}}, "NSArray"})},
        {"class reference is nil", archive({QVariantMap{{"$class", ref(0)}}})},
        {"class without name",
         archive({QVariantMap{{"$class", ref(2)}}, QVariantMap{{"$classes", QVariantList{}}}})},
        {"class chain not a list",
         archive({QVariantMap{{"$class", ref(2)}}, QVariantMap{{"$classname", "A"}, {"$classes", "A"}}})},
        {"NS.objects not an array",
         archive({QVariantMap{{"$class", ref(2)}, {"NS.objects", ref(0)}}, arrayClass})},
        {"keys and values differ in number",
         archive({QVariantMap{
                      {"$class", ref(3)}, {"NS.keys", QVariantList{ref(2)}}, {"NS.objects", QVariantList{}}},
                  "k", classEntry("NSDictionary")})},
        {"dictionary key is a list", archive({QVariantMap{{"$class", ref(3)},
                                                          {"NS.keys", QVariantList{ref(1)}},
                                                          {"NS.objects", QVariantList{ref(2)}}},
                                              "v", classEntry("NSDictionary")})},
        {"date without time",
         archive({QVariantMap{{"$class", ref(2)}, {"NS.time", "soon"}}, classEntry("NSDate")})},
        {"string without text", archive({QVariantMap{{"$class", ref(2)}}, classEntry("NSString")})},
        {"data that is a number",
         archive({QVariantMap{{"$class", ref(2)}, {"NS.data", 5}}, classEntry("NSData")})},
        {"inline array as object", archive({QVariant(QVariantList{1, 2})})},
        {"array holding itself",
         archive({QVariantMap{{"$class", ref(2)}, {"NS.objects", QVariantList{ref(1)}}}, arrayClass})},
        {"two objects holding each other",
         archive({QVariantMap{{"$class", ref(3)}, {"next", ref(2)}},
                  QVariantMap{{"$class", ref(3)}, {"next", ref(1)}}, objectClass})},
        {"deep chain", archive(deepChain)},
        {"shared arrays expanding to 2^30 objects", archive(fanOut)},
    };
    for (const Case &c : cases) {
        for (const auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
            const QByteArray bytes = PropertyList::toData(c.root, format);
            ASSERT_FALSE(bytes.isEmpty()) << c.what;
            QString error;
            EXPECT_FALSE(KeyedArchive::unarchive(bytes, &error)) << c.what;
            EXPECT_FALSE(error.isEmpty()) << c.what;
        }
    }
}

TEST(KeyedArchive, BrokenBytesAndMissingFilesGiveAnError)
{
    const QByteArray valid = KeyedArchive::archivedData({{"k", QVariantList{"v"}}});
    // An archive whose objects nest 50,000 deep behind attributes that only look like empty tags.
    const QByteArray deepXml = "<plist><dict><key>$objects</key>" +
                               QByteArray("<array a=\"/>\">").repeated(50000) +
                               QByteArray("</array>").repeated(50000) + "</dict></plist>";
    const QByteArray cases[] = {{}, "garbage", valid.left(valid.size() / 2), "<plist><dict><key>x</key>", deepXml};
    for (const QByteArray &bytes : cases) {
        QString error;
        EXPECT_FALSE(KeyedArchive::unarchive(bytes, &error)) << bytes.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    QString error;
    EXPECT_FALSE(KeyedArchive::read("/nonexistent/archive.plist", &error));
    EXPECT_FALSE(error.isEmpty());
}
