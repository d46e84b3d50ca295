#include "common/categories/StringRegExpMatcher.h"

#include "common/platform/ZPException.h"
#include "common/utility/ZPRegExpMatcher.h"

#include <QDebug>

#include <regex.h>

namespace {

template <typename Result, typename Match>
Result withMatcher(const QString &pattern, int options, Match match)
{
    try {
        return match(*ZPRegExpMatcher::regexWithPattern(pattern, options));
    } catch (const ZPException &e) {
        qWarning().noquote() << "A pattern that does not compile matches nothing:" << e.reason();
        return Result();
    }
}

} // namespace

bool matchedByPattern(const QString &text, const QString &pattern, int options)
{
    return withMatcher<bool>(pattern, options | REG_NOSUB,
                             [&](const ZPRegExpMatcher &matcher) { return matcher.matchesString(text); });
}

QString substringMatchedByPattern(const QString &text, const QString &pattern, int options)
{
    return withMatcher<QString>(pattern, options, [&](const ZPRegExpMatcher &matcher) {
        return matcher.matchedSubstringOfString(text);
    });
}

QStringList substringsCapturedByPattern(const QString &text, const QString &pattern, int options)
{
    return withMatcher<QStringList>(pattern, options, [&](const ZPRegExpMatcher &matcher) {
        return matcher.capturedSubstringsOfString(text);
    });
}
