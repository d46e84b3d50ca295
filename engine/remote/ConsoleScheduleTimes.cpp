#include "engine/remote/ConsoleScheduleTimes.h"

#include "common/foundation/QuarvelScheduleItem.h"
#include "common/foundation/ScheduleNextRun.h"

#include <QLocale>

namespace ConsoleScheduleTimes {
namespace {

std::optional<QTime> readForm(const QString &text, const QString &form)
{
    const QDateTime read = QLocale::c().toDateTime(text, form);
    if (read.isValid())
        return read.time();
    // A form of a time alone gives no date.
    const QTime time = QLocale::c().toTime(text, form);
    if (time.isValid())
        return time;
    return std::nullopt;
}

std::optional<QTime> readZoned(const QString &text)
{
    // The form with a zone: a third word after date and time; its wall clock is taken as it is.
    if (text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() < 3)
        return std::nullopt;
    const QDateTime wall = ignoringZone(text);
    if (!wall.isValid())
        return std::nullopt;
    return wall.time();
}

// Empty fields between colons read as "00", so "10::" is ten o'clock.
std::optional<QTime> readColons(const QString &text)
{
    QStringList parts = text.split(QLatin1Char(':'));
    for (QString &part : parts)
        if (part.isEmpty())
            part = QStringLiteral("00");
    return readForm(parts.join(QLatin1Char(':')), QStringLiteral("H:m:s"));
}

} // namespace

QList<int> daysFromText(const QString &text)
{
    QList<int> days;
    for (const QChar c : text)
        days.append(c.isDigit() ? c.digitValue() - 1 : -1);
    return days;
}

QString textFromDays(const QList<int> &days)
{
    QString text;
    for (const int day : days)
        text += QString::number(day + 1);
    return text;
}

QDateTime ignoringZone(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return {};
    return QLocale::c().toDateTime(words[0] + QLatin1Char(' ') + words[1], QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QTime nextRunTimeOfDay(const QString &received)
{
    QString text = received;
    text.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (const auto t = readForm(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        return *t;
    if (const auto t = readZoned(text))
        return *t;
    for (const char *form : {"dd-MM-yyyy HH:mm:ss", "MM-dd-yyyy HH:mm:ss", "HH:mm:ss"})
        if (const auto t = readForm(text, QLatin1String(form)))
            return *t;
    return readColons(received).value_or(QTime(0, 0, 0));
}

QTime cutOffTimeOfDay(const QString &text, CutOffSource source)
{
    const QString upper = text.toUpper();
    auto twelveHour = [&]() { return readForm(upper, QStringLiteral("hh:mm:ss AP")); };
    std::optional<QTime> time;
    switch (source) {
    case CutOffSource::ChangeOnline:
        time = readForm(text, QStringLiteral("HH:mm:ss"));
        if (!time)
            time = readForm(text, QStringLiteral("dd-MM-yyyy HH:mm:ss"));
        if (!time)
            time = readZoned(text);
        if (!time)
            time = twelveHour();
        if (!time)
            time = readForm(text, QStringLiteral("MM-dd-yyyy HH:mm:ss"));
        if (!time)
            time = readColons(text);
        break;
    case CutOffSource::ChangeLocal:
        time = readForm(text, QStringLiteral("HH:mm:ss"));
        if (!time)
            time = readForm(text, QStringLiteral("dd-MM-yyyy HH:mm:ss"));
        if (!time)
            time = twelveHour();
        if (!time)
            time = readColons(text);
        break;
    case CutOffSource::Creation:
        time = readForm(text, QStringLiteral("HH:mm:ss"));
        if (!time)
            time = readForm(text, QStringLiteral("dd-MM-yyyy HH:mm:ss"));
        break;
    }
    return time.value_or(QTime(0, 0, 0));
}

QDateTime nextTransferDate(const QDateTime &date, int frequency, const QList<int> &days, const QDateTime &now)
{
    // Only the time of day counts, in whole seconds on the user's clock.
    const QTime time = date.toLocalTime().time();
    return nextTransferDate(QTime(time.hour(), time.minute(), time.second()), frequency, days, now);
}

QDateTime nextTransferDate(const QTime &timeOfDay, int frequency, const QList<int> &days,
                           const QDateTime &now)
{
    QuarvelScheduleItem item;
    item.setFrequency(frequency);
    item.setSelectedDaysForSchedule(QList<qint32>(days.cbegin(), days.cend()));
    return ScheduleNextRun::nextTransferDate(item, timeOfDay, now);
}

QString scheduleTimeText(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + zone;
}

QString onlineTimeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
}

QString cutOffText(const QDateTime &time)
{
    return QLocale::c().toString(time.toLocalTime(), QStringLiteral("hh:mm:ss AP"));
}

} // namespace ConsoleScheduleTimes
