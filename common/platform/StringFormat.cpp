#include "common/platform/StringFormat.h"

namespace {
// One conversion of a printf-style format: "%" flags width .precision length conversion.
struct Conversion {
    QString flags; // flags, width and precision as written
    QChar kind;
    qsizetype end = 0;
};

Conversion parseConversion(const QString &format, qsizetype start)
{
    Conversion c;
    qsizetype i = start + 1;
    const auto accept = [&](auto pred) {
        while (i < format.size() && pred(format.at(i)))
            c.flags += format.at(i++);
    };
    accept([](QChar ch) { return QStringLiteral("-+ #0'").contains(ch); });
    accept([](QChar ch) { return ch.isDigit(); });
    if (i < format.size() && format.at(i) == QLatin1Char('.')) {
        c.flags += format.at(i++);
        accept([](QChar ch) { return ch.isDigit(); });
    }
    while (i < format.size() && QStringLiteral("hlqLzjt").contains(format.at(i)))
        ++i; // the length is implied by how the value is passed here
    c.kind = i < format.size() ? format.at(i) : QChar();
    c.end = i < format.size() ? i + 1 : i;
    return c;
}

QString convert(const Conversion &c, const QVariant &value)
{
    const QByteArray flags = c.flags.toLatin1();
    switch (c.kind.toLatin1()) {
    case '@':
    case 's':
    case 'S': {
        const QString text = value.toString();
        return text.isNull() ? QStringLiteral("(null)") : text;
    }
    case 'd':
    case 'i':
        return QString::asprintf(("%" + flags + "lld").constData(), value.toLongLong());
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return QString::asprintf(("%" + flags + "ll" + c.kind.toLatin1()).constData(), value.toULongLong());
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        return QString::asprintf(("%" + flags + c.kind.toLatin1()).constData(), value.toDouble());
    case 'c':
        return QString(QChar(static_cast<char16_t>(value.toUInt())));
    case 'p':
        return QString::asprintf("0x%llx", value.toULongLong());
    default:
        return {};
    }
}
} // namespace

QString StringFormat::format(const QString &format, const QVariantList &args)
{
    QString result = QStringLiteral("");
    qsizetype next = 0;
    qsizetype i = 0;
    while (i < format.size()) {
        const qsizetype percent = format.indexOf(QLatin1Char('%'), i);
        if (percent < 0) {
            result += QStringView(format).mid(i);
            break;
        }
        result += QStringView(format).mid(i, percent - i);
        if (percent + 1 < format.size() && format.at(percent + 1) == QLatin1Char('%')) {
            result += QLatin1Char('%');
            i = percent + 2;
            continue;
        }
        const Conversion c = parseConversion(format, percent);
        result += convert(c, next < args.size() ? args.at(next) : QVariant());
        ++next;
        i = c.end;
    }
    return result;
}
