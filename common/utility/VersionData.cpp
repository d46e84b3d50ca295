#include "common/utility/VersionData.h"

#include <charconv>
#include <string>

namespace {
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The number at the start of a text, after any leading blanks, the way the engine's padded
// size fields are read: trailing text is ignored and a text without a number gives 0.
double leadingNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i].isSpace())
        ++i;

    std::string number;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            number += '-';
        ++i;
    }
    bool digits = false;
    for (; i < n && isAsciiDigit(text[i]); ++i, digits = true)
        number += char(text[i].unicode());
    if (i < n && text[i] == u'.') {
        number += '.';
        for (++i; i < n && isAsciiDigit(text[i]); ++i, digits = true)
            number += char(text[i].unicode());
    }
    if (!digits)
        return 0.0;
    // An exponent counts only when it has digits of its own.
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        std::string exponent = "e";
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            exponent += char(text[j++].unicode());
        const qsizetype exponentDigits = j;
        for (; j < n && isAsciiDigit(text[j]); ++j)
            exponent += char(text[j].unicode());
        if (j > exponentDigits)
            number += exponent;
    }

    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    return error == std::errc() ? value : 0.0;
}
} // namespace

void VersionData::ClearData()
{
    *this = VersionData();
}

void VersionData::Data(QStringView value, QStringView key)
{
    if (key == u"mod_time")
        setLMD(value.toString());
    else if (key == u"size")
        SetSizeinBytes(leadingNumber(value));
    else if (key == u"ver")
        setVersion(value.toString());
}
