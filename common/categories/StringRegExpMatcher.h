#pragma once

#include <QString>
#include <QStringList>

// NSString(ZPRegExpMatcher): one-line matches of a text against a pattern, through
// `ZPRegExpMatcher` (extended, case-insensitive POSIX). `options` are regcomp's flags. A pattern
// that does not compile matches nothing (logged with the pattern).

// Whether the pattern matches anywhere in the text; sub-matches are never reported.
bool matchedByPattern(const QString &text, const QString &pattern, int options = 0);
// The first whole match, or a null string.
QString substringMatchedByPattern(const QString &text, const QString &pattern, int options = 0);
// The whole match, then one entry per group; empty when nothing matches.
QStringList substringsCapturedByPattern(const QString &text, const QString &pattern, int options = 0);
