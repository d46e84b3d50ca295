#include "common/utility/ZPRegExpMatcher.h"

#include "common/platform/ZPException.h"
#include "common/utility/CStr.h"

#include <vector>

ZPRegExpMatcher::ZPRegExpMatcher(const QString &pattern, int options)
{
    const QByteArray bytes = pattern.toUtf8();
    const int rc = regcomp(&mRegex, bytes.constData(), options | REG_EXTENDED | REG_ICASE);
    if (rc != 0) {
        char message[256] = {};
        regerror(rc, &mRegex, message, sizeof message);
        throw ZPException(
            QStringLiteral("ZPRegExpMatcher"),
            QStringLiteral("Could not compile ZPRegExp \"%1\": %2").arg(pattern, QString::fromUtf8(message)));
    }
}

ZPRegExpMatcher::~ZPRegExpMatcher()
{
    regfree(&mRegex);
}

std::unique_ptr<ZPRegExpMatcher> ZPRegExpMatcher::regexWithPattern(const QString &pattern, int options)
{
    return std::make_unique<ZPRegExpMatcher>(pattern, options);
}

const QString &ZPRegExpMatcher::null()
{
    static const QString empty(QStringLiteral(""));
    return empty;
}

bool ZPRegExpMatcher::matchesString(const QString &text) const
{
    const QByteArray bytes = text.toUtf8();
    return regexec(&mRegex, bytes.constData(), 0, nullptr, 0) == 0;
}

QString ZPRegExpMatcher::matchedSubstringOfString(const QString &text) const
{
    const QByteArray bytes = text.toUtf8();
    regmatch_t match{};
    if (regexec(&mRegex, bytes.constData(), 1, &match, 0) != 0)
        return {};
    return QString::fromUtf8(bytes.constData() + match.rm_so, match.rm_eo - match.rm_so);
}

QStringList ZPRegExpMatcher::capturedSubstringsOfString(const QString &text) const
{
    const QByteArray bytes = text.toUtf8();
    std::vector<regmatch_t> matches(mRegex.re_nsub + 1);
    if (regexec(&mRegex, bytes.constData(), matches.size(), matches.data(), 0) != 0)
        return {};
    QStringList out;
    for (const regmatch_t &m : matches) {
        if (m.rm_so < 0)
            out.append(null());
        else
            out.append(QString::fromUtf8(bytes.constData() + m.rm_so, m.rm_eo - m.rm_so));
    }
    return out;
}

bool ZPRegExpMatcher::matchesFileRef(const CStr &ref) const
{
    const char *bytes = ref.CString();
    return bytes && regexec(&mRegex, bytes, 0, nullptr, 0) == 0;
}
