#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include <regex.h>

class CStr;

// A compiled POSIX regular expression; extended syntax and case-insensitive matching always.
class ZPRegExpMatcher {
public:
    // Throws ZPException "ZPRegExpMatcher" when the pattern does not compile.
    ZPRegExpMatcher(const QString &pattern, int options);
    ~ZPRegExpMatcher();
    ZPRegExpMatcher(const ZPRegExpMatcher &) = delete;
    ZPRegExpMatcher &operator=(const ZPRegExpMatcher &) = delete;

    static std::unique_ptr<ZPRegExpMatcher> regexWithPattern(const QString &pattern, int options = 0);

    bool matchesString(const QString &text) const;
    // The first whole match, or a null string.
    QString matchedSubstringOfString(const QString &text) const;
    // The whole match then one entry per group (null() for a group that took no part);
    // an empty list when nothing matches.
    QStringList capturedSubstringsOfString(const QString &text) const;
    bool matchesFileRef(const CStr &ref) const;

    static const QString &null();

private:
    regex_t mRegex{};
};
