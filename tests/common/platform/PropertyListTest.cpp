#include "tests/support/ScopedLocale.h"
#include "tests/support/TestBundle.h"

#include "common/platform/KeyedArchive.h"
#include "common/platform/PropertyList.h"
#include "common/platform/PropertyListBounds.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <future>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toTimeZone(QTimeZone::utc());
}

const PropertyList::Format kFormats[] = {PropertyList::Format::Xml, PropertyList::Format::Binary};

const char *nameOf(PropertyList::Format f)
{
    return f == PropertyList::Format::Xml ? "xml" : "binary";
}

// Every type a property list holds; XML keeps dates to the second only, so these are whole.
const QVariantMap kEveryType{
    {"string", QString::fromUtf8("Gr\u00fc\u00dfe \u65e5\u672c <&>")},
    {"empty", QString("")},
    {"integers", QVariantList{0LL, 1LL, -1LL, -123456789012LL, 1LL << 62}},
    {"real", 0.1},
    {"bools", QVariantList{true, false}},
    {"data", QByteArray("\0\1\2\xfe\xff", 5)},
    {"dates", QVariantList{utc("2025-06-30T12:34:56.000Z"), utc("1990-02-03T04:05:06.000Z")}},
    {"uid", QVariant::fromValue(PlistUid{42})},
    {"nested", QVariantMap{{"list", QVariantList{QVariantMap{{"deep", QVariantList{QVariantList{}}}}}},
                           {"map", QVariantMap{}}}},
};

} // namespace

TEST(PropertyList, EveryValueTypeRoundTripsInBothFormats)
{
    for (const auto format : kFormats) {
        const QByteArray bytes = PropertyList::toData(kEveryType, format);
        EXPECT_EQ(bytes.startsWith("bplist00"), format == PropertyList::Format::Binary) << nameOf(format);
        QString error;
        EXPECT_EQ(PropertyList::fromData(bytes, &error), QVariant(kEveryType)) << nameOf(format);
        EXPECT_TRUE(error.isEmpty());
    }
}

// Qt sets the C library's locale from the user's settings: under a decimal comma a real was once cut
// at its dot, 0.25 read as 0 and 512.5 as 512.
TEST(PropertyList, RealsReadAndWriteTheSameInEveryLocale)
{
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
                           "<real>0.25</real><real>512.5</real><real>-1.5e3</real></array></plist>";
    const QVariantList reals{0.25, 512.5, -1500.0};
    for (const char *name : kDecimalCommaLocales) {
        const ScopedLocale locale(name);
        if (!locale.available())
            GTEST_SKIP() << "the machine has no " << name << " locale (scripts/setup makes it)";
        EXPECT_EQ(PropertyList::fromData(xml), QVariant(reals)) << name;
        const QByteArray written = PropertyList::toData(reals, PropertyList::Format::Xml);
        EXPECT_TRUE(written.contains("<real>512.5")) << name << written.constData();
        EXPECT_FALSE(written.contains(',')) << name;
        for (const auto format : kFormats)
            EXPECT_EQ(PropertyList::fromData(PropertyList::toData(reals, format)), QVariant(reals))
                << name << " " << nameOf(format);
    }
}

// A key of U+FEFF alone once read back as "" and took the empty key's place.
TEST(PropertyList, ALeadingByteOrderMarkStaysInKeysAndStrings)
{
    const QString mark(QChar(0xFEFF));
    const QVariantMap value{{mark, QStringLiteral("marked key")},
                            {QString(""), QStringLiteral("empty key")},
                            {QStringLiteral("s"), QVariantList{mark + QStringLiteral("text"), mark + QString::fromUtf8("\u65e5")}}};
    for (const auto format : kFormats) {
        QString error;
        EXPECT_EQ(PropertyList::fromData(PropertyList::toData(value, format), &error), QVariant(value)) << nameOf(format);
    }
}

TEST(PropertyList, BinaryDatesKeepMillisecondsOnBothSidesOfTheReferenceDate)
{
    const QVariantList dates{utc("2025-06-30T12:34:56.789Z"), utc("1999-12-31T23:59:59.250Z"),
                             utc("1970-01-01T00:00:00.001Z"),
                             QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0, 500), QTimeZone(7200))};
    const QVariantList back =
        PropertyList::fromData(PropertyList::toData(dates, PropertyList::Format::Binary)).toList();
    ASSERT_EQ(back.size(), dates.size());
    for (qsizetype i = 0; i < dates.size(); ++i) {
        EXPECT_EQ(back[i].toDateTime(), dates[i].toDateTime()) << i;
        EXPECT_EQ(back[i].toDateTime().offsetFromUtc(), 0);
    }
}

TEST(PropertyList, DatesOutsideTheStorableRangeAreRefused)
{
    // The library keeps seconds from 2001 in 32 bits: a far date must fail, not wrap round.
    for (const QDateTime &date :
         {utc("2100-01-01T00:00:00.000Z"), utc("1900-01-01T00:00:00.000Z"), QDateTime()}) {
        EXPECT_TRUE(PropertyList::toData(QVariantList{date}).isEmpty())
            << date.toString(Qt::ISODate).toStdString();
    }
    EXPECT_FALSE(PropertyList::toData(QVariantList{utc("2060-01-01T00:00:00.000Z")}).isEmpty());
}

TEST(PropertyList, WriteReplacesTheFileAtomically)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.plist");
    for (const auto format : kFormats) {
        ASSERT_TRUE(PropertyList::write(path, kEveryType, format)) << nameOf(format);
        EXPECT_EQ(PropertyList::readDictionary(path), kEveryType);
    }
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"k", "v"}}));
    EXPECT_EQ(PropertyList::readDictionary(path), QVariantMap({{"k", "v"}}));

    // A value that cannot be written leaves the old file as it was.
    QString error;
    EXPECT_FALSE(PropertyList::write(path, QVariantMap{{"url", QUrl("file:///x")}}, PropertyList::Format::Xml,
                                     &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(PropertyList::readDictionary(path), QVariantMap({{"k", "v"}}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Settings.plist"});
    EXPECT_FALSE(PropertyList::write(dir.filePath("missing/Settings.plist"), QVariantMap{}));
}

TEST(PropertyList, BrokenOrMissingFilesGiveAnError)
{
    QTemporaryDir dir;
    const QByteArray binary = PropertyList::toData(kEveryType, PropertyList::Format::Binary);
    const QByteArray xml = PropertyList::toData(kEveryType, PropertyList::Format::Xml);
    const QByteArray cases[] = {"", "plain text", binary.left(binary.size() - 20), xml.left(xml.size() / 2),
                                QByteArray("bplist00") + QByteArray(40, '\xff')};
    for (const QByteArray &bytes : cases) {
        const QString path = dir.filePath("broken.plist");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        QString error;
        EXPECT_FALSE(PropertyList::read(path, &error).isValid()) << bytes.left(20).toHex().toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(PropertyList::readDictionary(path).isEmpty());
    }
    QString error;
    EXPECT_FALSE(PropertyList::read(dir.filePath("missing.plist"), &error).isValid());
    EXPECT_FALSE(error.isEmpty());

    // A readable list is not a dictionary.
    ASSERT_TRUE(PropertyList::write(dir.filePath("list.plist"), QVariantList{1, 2}));
    EXPECT_TRUE(PropertyList::readDictionary(dir.filePath("list.plist")).isEmpty());
}

// Files are read in pieces: a list of many pieces comes whole, a file past the size bound is
// refused without being parsed.
TEST(PropertyList, FilesAreReadWholeUpToTheSizeBound)
{
    QTemporaryDir dir;
    QVariantList many;
    for (int i = 0; i < 20000; ++i)
        many.append(QStringLiteral("entry %1").arg(i));
    for (const auto format : kFormats) {
        const QString path = dir.filePath(QStringLiteral("many.plist"));
        ASSERT_TRUE(PropertyList::write(path, many, format));
        ASSERT_GT(QFileInfo(path).size(), 64 * 1024) << nameOf(format);
        EXPECT_EQ(PropertyList::read(path), QVariant(many)) << nameOf(format);
    }

    const QString big = dir.filePath(QStringLiteral("big.plist"));
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(PropertyListBounds().maxBytes + 1));
    f.close();
    QString error;
    EXPECT_FALSE(PropertyList::read(big, &error).isValid());
    EXPECT_TRUE(error.contains(QStringLiteral("larger than"))) << error.toStdString();
}

// Both readers take what a user may have put at the path: a regular file only, opened without
// blocking or following a link, and within the size bound.
TEST(PropertyList, BothReadersTakeOnlyARegularFileWithinTheBound)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.plist"));
    ASSERT_TRUE(KeyedArchive::write(real, {{QStringLiteral("key"), QStringLiteral("value")}}));
    const QString link = dir.filePath(QStringLiteral("link.plist"));
    ASSERT_TRUE(QFile::link(real, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo.plist"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big.plist"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(PropertyListBounds().maxBytes + 1));
    }

    using Reader = std::function<bool(const QString &, QString *)>;
    const std::pair<const char *, Reader> readers[] = {
        {"PropertyList", [](const QString &path, QString *error) { return PropertyList::read(path, error).isValid(); }},
        {"KeyedArchive", [](const QString &path, QString *error) { return KeyedArchive::read(path, error).has_value(); }},
    };
    for (const auto &[name, read] : readers) {
        QString error;
        EXPECT_TRUE(read(real, &error)) << name << " " << error.toStdString();
        for (const QString &path : {link, fifo, big}) {
            error.clear();
            auto reading = std::async(std::launch::async, [&, read = read] { return read(path, &error); });
            if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                ADD_FAILURE() << name << " blocked on " << path.toStdString();
                // A writer that comes and goes lets the blocked reader end, so the case fails, not hangs.
                const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            EXPECT_FALSE(reading.get()) << name << " read " << path.toStdString();
            EXPECT_FALSE(error.isEmpty()) << name << " " << path.toStdString();
        }
    }
}
