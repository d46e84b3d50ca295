#include "tests/support/QtPrinters.h"

#include "common/account/ZPUtility.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace {
struct SizeCase {
    std::function<QString(std::optional<quint64>)> format;
    std::optional<quint64> bytes;
    QString expected;
};
} // namespace

TEST(ZPUtilityFormatting, SizeTexts)
{
    const auto dec = &ZPUtility::formatedFileSizeAsString;
    const auto quota = &ZPUtility::quotaUsedFormatedSizeAsString;
    const auto trunc = &ZPUtility::formatedFileSizeAsStringWithDecimalTruncated;
    const auto bits = &ZPUtility::formatedFileSizeInBits;
    const QList<SizeCase> cases = {
        {dec, std::nullopt, "0.0 bytes"},
        {dec, 0, "0 bytes"},
        {dec, 1, "1 byte"},
        {dec, 2, "2 bytes"},
        {dec, 999, "999 bytes"},
        {dec, 1000, "1 KB"},
        {dec, 1005, "1.01 KB"},
        {dec, 1500, "1.5 KB"},
        {dec, 999999, "1000 KB"},
        {dec, 1234567, "1.23 MB"},
        {dec, 5000000000ULL, "5 GB"},
        {dec, ~0ULL, "18446744073.71 GB"},
        {quota, std::nullopt, "0.0 bytes"},
        {quota, 1, "1 byte"},
        {quota, 1023, "1023 bytes"},
        {quota, 1536, "1.5 KB"},
        {quota, 1073741824ULL, "1 GB"},
        {trunc, std::nullopt, "0.0 bytes"},
        {trunc, 1023, "1023B"},
        {trunc, 2000, "2KB"},
        {trunc, 5242880, "5MB"},
        {trunc, 5300000, "5MB"},
        {trunc, 3221225472ULL, "3GB"},
        {trunc, 2ULL * 1073741824000ULL, "2TB"},
        {bits, std::nullopt, "1 B"},
        {bits, 0, "50 Kb"},
        {bits, 100, "800 B"},
        {bits, 1000, "7.81 Kb"},
    };
    for (const SizeCase &c : cases)
        EXPECT_EQ(c.format(c.bytes), c.expected) << (c.bytes ? *c.bytes : 0);
}

TEST(ZPUtilityFormatting, OutlineViewSizes)
{
    EXPECT_EQ(ZPUtility::formatedFileSizeForOutlineView(999.0), "999 bytes");
    EXPECT_EQ(ZPUtility::formatedFileSizeForOutlineView(1.0), "1 byte");
    EXPECT_EQ(ZPUtility::formatedFileSizeForOutlineView(1500.0), "1.50 KB");
    EXPECT_EQ(ZPUtility::formatedFileSizeForOutlineView(2.5e9), "2.50 GB");
    EXPECT_EQ(ZPUtility::formatedFileSizeForOutlineView(std::nan("")), "");
}

TEST(ZPUtilityFormatting, Durations)
{
    const QList<std::tuple<QString, QString, QString>> cases = {
        {"01-02-2024 10:00:00", "01-02-2024 11:00:00", "01:00:00"},
        {"01-02-2024 10:00:00", "01-06-2024 14:00:00", "100:00:00"},
        {"01-02-2024 10:00:00", "01-02-2024 10:01:05", "00:01:05"},
        {"01-02-2024 10:00:00", "01-02-2024 10:00:00", "--:--:--"},
        {"01-02-2024 11:00:00", "01-02-2024 10:00:00", "--:--:--"},
        {"garbage", "01-02-2024 10:00:00", "--:--:--"},
    };
    for (const auto &[start, end, expected] : cases)
        EXPECT_EQ(ZPUtility::getSessionDurationWithStartDate(start, end), expected) << start.toStdString();
    EXPECT_EQ(ZPUtility::timeDisplayFormatHour(5, 7, 30), "05:07:30");
    EXPECT_EQ(ZPUtility::timeDisplayFormatHour(123, 10, 0), "123:10:00");
}

TEST(ZPUtilityFormatting, UnixMicroseconds)
{
    const QDateTime oneDay = QDateTime::fromSecsSinceEpoch(86400, QTimeZone::utc()).toLocalTime();
    const QString local = oneDay.toString("MM-dd-yyyy HH:mm:ss");
    EXPECT_EQ(ZPUtility::convertDateFormatToUnix(local), "86400000000");
    EXPECT_EQ(ZPUtility::convertDateFormatToUnix("not a date"), "0");
    EXPECT_TRUE(ZPUtility::convertDateFormatToUnix(QString()).isNull());
}

TEST(ZPUtilityFormatting, FixedPositionDates)
{
    const QDateTime slash = ZPUtility::dateFromString("2021/03/04 10:20:30");
    const QDateTime dash = ZPUtility::dateFromString("2021-03-04 10:20:30");
    ASSERT_TRUE(slash.isValid());
    EXPECT_EQ(slash, dash);
    EXPECT_EQ(slash.date(), QDate(2021, 3, 4));
    EXPECT_EQ(slash.time(), QTime(10, 20, 30));
    EXPECT_FALSE(ZPUtility::dateFromString("2021/03/04 10:20").isValid());
    const QDateTime server = ZPUtility::serverDateFromString("2021/03/04 10:20:30");
    EXPECT_EQ(server.toSecsSinceEpoch(),
              QDateTime(QDate(2021, 3, 4), QTime(10, 20, 30), QTimeZone::utc()).toSecsSinceEpoch());
}

TEST(ZPUtilityFormatting, CompareWithFileDateIgnoresSubSeconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QDateTime when(QDate(2021, 3, 4), QTime(10, 20, 30, 500), QTimeZone::systemTimeZone());
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    EXPECT_EQ(ZPUtility::compareDate("2021/03/04 10:20:30", path), 0);
    EXPECT_EQ(ZPUtility::compareDate("2021/03/04 10:20:31", path), 1);
    EXPECT_EQ(ZPUtility::compareDate("2021/03/04 10:20:29", path), -1);
    EXPECT_EQ(ZPUtility::compareDate("2021/03/04", path), 0);
}

TEST(ZPUtilityFormatting, NowTexts)
{
    EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d$")
                    .match(ZPUtility::getLogTime())
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(ZPUtility::getSessionLogTime())
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression("^[A-Z][a-z]{2} \\d\\d, \\d{4} \\d\\d:\\d\\d:\\d\\d (AM|PM)$")
                    .match(ZPUtility::getSessionLogDisplayTime())
                    .hasMatch())
        << ZPUtility::getSessionLogDisplayTime().toStdString();
    const QDateTime fiveAm = ZPUtility::getDefault5AMDateValue();
    EXPECT_EQ(fiveAm.time(), QTime(5, 0, 0));
    EXPECT_EQ(fiveAm.date(), QDate::currentDate());
}
