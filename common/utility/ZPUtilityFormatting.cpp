// Size, date and duration texts of ZPUtility.
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

struct Unit {
    quint64 upTo;    // largest byte count shown in this unit (inclusive)
    quint64 divisor; // 1 for the smallest unit
    const char *format;
};

// value / divisor rounded half up to `scale` fraction digits, in its shortest decimal form.
QString decimalText(quint64 value, quint64 divisor, int scale)
{
    unsigned __int128 factor = 1;
    for (int i = 0; i < scale; ++i)
        factor *= 10;
    const unsigned __int128 scaled = (static_cast<unsigned __int128>(value) * factor * 2 + divisor) /
                                     (2 * static_cast<unsigned __int128>(divisor));
    const auto whole = static_cast<quint64>(scaled / factor);
    auto fraction = static_cast<quint64>(scaled % factor);
    QString text = QString::number(whole);
    if (fraction == 0)
        return text;
    QString digits = QString::number(fraction).rightJustified(scale, QLatin1Char('0'));
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    return text + QLatin1Char('.') + digits;
}

QString sizeText(quint64 value, std::initializer_list<Unit> units, int scale)
{
    const Unit *chosen = nullptr;
    for (const Unit &u : units) {
        chosen = &u;
        if (value <= u.upTo)
            break;
    }
    const QString format = QString::fromLatin1(chosen->format);
    // One byte is singular.
    if (chosen->divisor == 1 && value == 1 && format.endsWith(QLatin1String(" bytes")))
        return QStringLiteral("1 byte");
    if (chosen->divisor == 1)
        return format.arg(value);
    return format.arg(decimalText(value, chosen->divisor, scale));
}

constexpr quint64 kMax = ~quint64(0);

QDateTime fixedPositionDate(const QString &text, const QTimeZone &zone)
{
    if (text.size() < 19)
        return {};
    auto part = [&text](int from, int length) {
        // Each part is read as a leading integer, like the platform's intValue.
        const QString piece = text.mid(from, length).trimmed();
        int end = 0;
        if (end < piece.size() && (piece[end] == QLatin1Char('-') || piece[end] == QLatin1Char('+')))
            ++end;
        while (end < piece.size() && piece[end].isDigit())
            ++end;
        return piece.left(end).toInt();
    };
    const QDate date(part(0, 4), part(5, 2), part(8, 2));
    const QTime time(part(11, 2), part(14, 2), part(17, 2));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, zone);
}

// Session-log lines carry the time to the second, one per file: formatting it means a time-zone
// lookup (a stat of the zone file), so each thread formats it once a second per pattern. The cache
// holds plain characters, so it has no destructor that objects logging at exit could outlive.
enum class NowPattern { Log, Session, Display, Count };

QString nowText(NowPattern which, const QString &pattern)
{
    struct Cached {
        qint64 second;
        qsizetype length;
        char16_t text[48];
    };
    thread_local Cached cached[int(NowPattern::Count)] = {};
    Cached &slot = cached[int(which)];
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (slot.length > 0 && slot.second == now)
        return QString::fromUtf16(slot.text, slot.length);
    const QString text = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(now), pattern);
    if (text.size() <= qsizetype(std::size(slot.text))) {
        std::copy_n(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), slot.text);
        slot.length = text.size();
        slot.second = now;
    }
    return text;
}

} // namespace

QString ZPUtilityBase::formatedFileSizeAsString(std::optional<quint64> bytes)
{
    if (!bytes)
        return QStringLiteral("0.0 bytes");
    return sizeText(*bytes,
                    {{999, 1, "%1 bytes"},
                     {999999, 1000, "%1 KB"},
                     {999999999, 1000000, "%1 MB"},
                     {kMax, 1000000000, "%1 GB"}},
                    2);
}

QString ZPUtilityBase::quotaUsedFormatedSizeAsString(std::optional<quint64> bytes)
{
    if (!bytes)
        return QStringLiteral("0.0 bytes");
    return sizeText(*bytes,
                    {{1023, 1, "%1 bytes"},
                     {1048575, 1024, "%1 KB"},
                     {1073741823, 1048576, "%1 MB"},
                     {kMax, 1073741824, "%1 GB"}},
                    2);
}

QString ZPUtilityBase::formatedFileSizeAsStringWithDecimalTruncated(std::optional<quint64> bytes)
{
    if (!bytes)
        return QStringLiteral("0.0 bytes");
    const quint64 b = *bytes;
    // A whole number of MiB divides by binary units, anything else by the mixed ones.
    const bool whole = b % 1048576 == 0;
    if (b <= 1023)
        return QStringLiteral("%1B").arg(b);
    if (b <= 1048575)
        return decimalText(b, 1024, 0) + QStringLiteral("KB");
    if (b <= 1073741823)
        return decimalText(b, whole ? 1048576 : 1024000, 0) + QStringLiteral("MB");
    if (b < 1073741824000ULL)
        return decimalText(b, whole ? 1073741824ULL : 1048576000ULL, 0) + QStringLiteral("GB");
    return decimalText(b, whole ? 1073741824000ULL : 1048576000000ULL, 0) + QStringLiteral("TB");
}

QString ZPUtilityBase::formatedFileSizeInBits(std::optional<quint64> bytesPerSecond)
{
    if (!bytesPerSecond)
        return QStringLiteral("1 B");
    quint64 bits = *bytesPerSecond * 8;
    if (bits == 0)
        bits = 51200; // a rate is never shown as zero
    return sizeText(bits,
                    {{1023, 1, "%1 B"},
                     {1048575, 1024, "%1 Kb"},
                     {1073741823, 1048576, "%1 Mb"},
                     {kMax, 1073741824, "%1 Gb"}},
                    2);
}

QString ZPUtilityBase::formatedFileSizeForOutlineView(std::optional<double> bytes)
{
    if (!bytes || std::isnan(*bytes))
        return QString(QStringLiteral(""));
    const double v = *bytes;
    if (v < 1000)
        return v >= 0.5 && v < 1.5 ? QStringLiteral("1 byte") : QString::asprintf("%.0lf bytes", v);
    if (v < 1e6)
        return QString::asprintf("%.2lf KB", v / 1000);
    if (v < 1e9)
        return QString::asprintf("%.2lf MB", v / 1e6);
    return QString::asprintf("%.2lf GB", v / 1e9);
}

quint64 ZPUtilityBase::formatedFileSize(quint64 bytes)
{
    return bytes;
}

QString ZPUtilityBase::getLogTime()
{
    return nowText(NowPattern::Log, QStringLiteral("MM-dd-yyyy-HH-mm-ss"));
}

QString ZPUtilityBase::getSessionLogTime()
{
    return nowText(NowPattern::Session, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

QString ZPUtilityBase::getSessionLogDisplayTime()
{
    return nowText(NowPattern::Display, QStringLiteral("MMM dd, yyyy hh:mm:ss AP"));
}

QDateTime ZPUtilityBase::parseSessionLogTime(const QString &text)
{
    QDateTime parsed = QLocale::c().toDateTime(text, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    if (parsed.isValid())
        parsed.setTimeZone(QTimeZone::systemTimeZone());
    return parsed;
}

QString ZPUtilityBase::convertDateFormatToUnix(const QString &sessionLogTime)
{
    if (sessionLogTime.isNull())
        return {};
    const QDateTime date = parseSessionLogTime(sessionLogTime);
    if (!date.isValid())
        return QStringLiteral("0");
    return QString::number(date.toSecsSinceEpoch() * 1000000LL);
}

QString ZPUtilityBase::getSessionDurationWithStartDate(const QString &start, const QString &end)
{
    const QDateTime from = parseSessionLogTime(start);
    const QDateTime to = parseSessionLogTime(end);
    const qint64 s = from.isValid() && to.isValid() ? from.secsTo(to) : 0;
    if (s <= 0)
        return QStringLiteral("--:--:--");
    const qint64 hours = s / 3600;
    const qint64 minutes = (s - 3600 * hours) / 60;
    const qint64 seconds = s % 60;
    return QString::asprintf("%02lld:%02lld:%02lld", hours, minutes, seconds);
}

QString ZPUtilityBase::timeDisplayFormatHour(int hour, int minute, int seconds)
{
    auto part = [](int v) { return v >= 0 && v <= 9 ? QStringLiteral("0%1").arg(v) : QString::number(v); };
    return QStringLiteral("%1:%2:%3").arg(part(hour), part(minute), part(seconds));
}

QDateTime ZPUtilityBase::dateFromString(const QString &text)
{
    return fixedPositionDate(text, QTimeZone::systemTimeZone());
}

QDateTime ZPUtilityBase::serverDateFromString(const QString &text)
{
    return fixedPositionDate(text, QTimeZone::utc());
}

int ZPUtilityBase::compareDate(const QString &text, const QString &path)
{
    const QDateTime date = dateFromString(text);
    if (!date.isValid())
        return 0;
    // Listings carry whole seconds; the file's sub-second part must not make equal times differ.
    const qint64 listed = date.toSecsSinceEpoch();
    const qint64 modified = QFileInfo(path).lastModified().toSecsSinceEpoch();
    if (listed > modified)
        return 1;
    if (listed < modified)
        return -1;
    return 0;
}

QDateTime ZPUtilityBase::getDefault5AMDateValue()
{
    return QDateTime(QDate::currentDate(), QTime(5, 0, 0), QTimeZone::systemTimeZone());
}
