#pragma once

#include <QString>

// Small text rules shared by the engine-run parsers.
namespace QuarvelEngineText {
// Whether `text` holds `phrase`; an empty text or phrase never matches.
bool contains(const QString &text, QLatin1String phrase, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
// The leading decimal number of a text, as the original's number reading of engine fields: blanks
// skipped, digits read as far as they go, 0 when there are none.
double leadingDouble(const QString &text);
// Bytes of a size text; 0 for a negative or missing number.
quint64 byteCount(double size);
// The current session-log time in upper case, as per-file log texts show it.
QString logTime();
void trace(const QString &text);
// What stands between a file and its link target in a link line of an engine list.
const QString &linkSeparator();
} // namespace QuarvelEngineText
