#include "common/platform/PlistValue.h"

#include "common/platform/PeerNumber.h"

#include <limits>

namespace {

bool isNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

qlonglong leadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qlonglong number = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        if (number > (std::numeric_limits<qlonglong>::max() - 9) / 10)
            return negative ? std::numeric_limits<qlonglong>::min() : std::numeric_limits<qlonglong>::max();
        number = number * 10 + (text.at(i).unicode() - '0');
    }
    return negative ? -number : number;
}

} // namespace

qlonglong PlistValue::intValue(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (isNumber(value))
        return value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float
                   ? qlonglong(PeerNumber::toInt64(value.toDouble(), 0))
                   : value.toLongLong();
    if (value.metaType().id() == QMetaType::QString)
        return leadingInteger(value.toString());
    return 0;
}

bool PlistValue::boolValue(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.metaType().id() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return QStringLiteral("YyTt123456789").contains(c);
}

QString PlistValue::stringValue(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    if (isNumber(value))
        return value.toString();
    return {};
}
