#include "engine/runner/QuarvelEngineText.h"

#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <cmath>
#include <optional>

namespace QuarvelEngineText {

bool contains(const QString &text, QLatin1String phrase, Qt::CaseSensitivity cs)
{
    return !text.isEmpty() && phrase.size() > 0 && text.contains(phrase, cs);
}

namespace {
// Most engine fields are plain whole numbers (sizes, percentages): read without a conversion. No
// answer for anything else, nor for more digits than a double holds exactly.
std::optional<double> wholeNumber(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    const qsizetype from = i;
    quint64 value = 0;
    while (i < n && i - from < 15 && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
        value = value * 10 + quint64(text.at(i++).unicode() - '0');
    if (i == from || (i < n && (text.at(i).isDigit() || text.at(i) == QLatin1Char('.'))))
        return std::nullopt;
    return negative ? -double(value) : double(value);
}
} // namespace

double leadingDouble(const QString &text)
{
    if (const std::optional<double> whole = wholeNumber(text))
        return *whole;
    // Read by hand: the C library's strtod follows the process locale's decimal separator.
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t.at(end) == QLatin1Char('-') || t.at(end) == QLatin1Char('+')))
        ++end;
    const qsizetype digitsFrom = end;
    while (end < t.size() && t.at(end).isDigit())
        ++end;
    if (end < t.size() && t.at(end) == QLatin1Char('.')) {
        ++end;
        while (end < t.size() && t.at(end).isDigit())
            ++end;
    }
    if (end == digitsFrom)
        return 0;
    bool ok = false;
    const double value = t.left(end).toDouble(&ok);
    return ok ? value : 0;
}

quint64 byteCount(double size)
{
    if (!(size > 0) || !std::isfinite(size))
        return 0;
    return quint64(std::llround(size));
}

QString logTime()
{
    return ZPUtility::getSessionLogTime().toUpper();
}

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(text, true);
}

const QString &linkSeparator()
{
    // A local static, so list writers may take it while their own statics are being set up.
    static const QString separator = QStringLiteral("27\u03b1/\u00df20");
    return separator;
}

} // namespace QuarvelEngineText
