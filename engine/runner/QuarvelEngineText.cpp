#include "runner/QuarvelEngineText.h"

#include "logging/ZPBackupProgressLogger.h"
#include "account/ZPUtility.h"

#include <cmath>

namespace QuarvelEngineText {

bool contains(const QString &text, QLatin1String phrase, Qt::CaseSensitivity cs)
{
    return !text.isEmpty() && phrase.size() > 0 && text.contains(phrase, cs);
}

double leadingDouble(const QString &text)
{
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
