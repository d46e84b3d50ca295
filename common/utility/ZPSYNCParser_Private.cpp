#include "common/utility/ZPSYNCParser_Private.h"

namespace {
struct NamedEntity {
    QStringView name;
    char16_t character;
};

constexpr NamedEntity kNamedEntities[] = {
    {u"&amp;", u'&'}, {u"&apos;", u'\''}, {u"&quot;", u'"'}, {u"&lt;", u'<'}, {u"&gt;", u'>'},
};

int digitValue(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (!hex)
        return -1;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Handles the text after "&#" at pos; returns the position after what it used.
qsizetype decodeCharacterReference(QStringView s, qsizetype pos, QString &out)
{
    const qsizetype len = s.size();
    const bool hex = pos < len && s[pos] == u'x';
    if (hex)
        ++pos;
    const quint32 base = hex ? 16 : 10;
    // Unsigned arithmetic wraps modulo 2^32, so the low 16 bits stay those of the full number.
    quint32 code = 0;
    const qsizetype digitsStart = pos;
    for (int d; pos < len && (d = digitValue(s[pos], hex)) >= 0; ++pos)
        code = code * base + quint32(d);

    if (pos > digitsStart) {
        out.append(QChar(char16_t(code & 0xFFFF)));
        if (pos < len && s[pos] == u';')
            ++pos;
        return pos;
    }
    const qsizetype semicolon = s.indexOf(u';', pos);
    const qsizetype end = semicolon < 0 ? len : semicolon;
    out.append(hex ? QStringView(u"&#x") : QStringView(u"&#"));
    out.append(s.sliced(pos, end - pos));
    out.append(u';');
    return semicolon < 0 ? len : semicolon + 1;
}
} // namespace

QString stringByDecodingXMLEntities(QStringView s)
{
    const qsizetype len = s.size();
    QString result;
    result.reserve(len + len / 4);
    qsizetype pos = 0;
    while (pos < len) {
        const qsizetype amp = s.indexOf(u'&', pos);
        if (amp < 0) {
            result.append(s.sliced(pos));
            break;
        }
        result.append(s.sliced(pos, amp - pos));
        pos = amp;
        const QStringView rest = s.sliced(pos);

        bool named = false;
        for (const NamedEntity &entity : kNamedEntities) {
            if (rest.startsWith(entity.name)) {
                result.append(QChar(entity.character));
                pos += entity.name.size();
                named = true;
                break;
            }
        }
        if (named)
            continue;

        if (rest.startsWith(u"&#")) {
            pos = decodeCharacterReference(s, pos + 2, result);
            continue;
        }

        // An unknown entity or a lone "&" goes through as written, up to and including its ";".
        const qsizetype semicolon = s.indexOf(u';', pos);
        const qsizetype end = semicolon < 0 ? len : semicolon + 1;
        result.append(s.sliced(pos, end - pos));
        pos = end;
    }
    return result;
}
