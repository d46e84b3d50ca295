#include "standins/qvornutil/QvornTransferLine.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

void QvornTransferLine::set(const QString &key, const QString &value)
{
    for (auto &field : mFields) {
        if (field.first == key) {
            field.second = value;
            return;
        }
    }
    mFields.append({key, value});
}

QString QvornTransferLine::value(const QString &key) const
{
    for (const auto &field : mFields)
        if (field.first == key)
            return field.second;
    return {};
}

namespace {
bool needsEncoding(const QString &value)
{
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
        case '<':
        case '>':
        case '"':
        case '\'':
        case '\n':
        case '\r':
            return true;
        default:
            break;
        }
    }
    return false;
}
} // namespace

QString QvornTransferLine::encode(const QString &value)
{
    if (!needsEncoding(value))
        return value;
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&apos;");
            break;
        case '\n':
            out += QLatin1String("&#10;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString QvornTransferLine::toElement() const
{
    QString line;
    line.reserve(512);
    line += QLatin1String("<item");
    for (const auto &field : mFields) {
        line += QLatin1Char(' ');
        line += field.first;
        line += QLatin1String("=\"");
        line += encode(field.second);
        line += QLatin1Char('"');
    }
    // Blank space between attributes carries no field, so a short line is padded with it.
    if (line.size() + 2 < kMinimumLength)
        line += QString(kMinimumLength - 2 - line.size(), QLatin1Char(' '));
    return line + QStringLiteral("/>");
}

QString QvornTransferLine::toBracketed() const
{
    static const QStringList columns{
        QStringLiteral("offset"),   QStringLiteral("size"),        QStringLiteral("tottrf_sz"),
        QStringLiteral("tot_sz"),   QStringLiteral("cum_size"),    QStringLiteral("per"),
        QStringLiteral("rate_trf"), QStringLiteral("remain_time"), QStringLiteral("trf_type")};
    // The byte counts stand right-aligned in their columns; percentage, rate, time and type as
    // they are, which the client compares as they stand.
    QString line;
    for (qsizetype i = 0; i < columns.size(); ++i)
        line += QLatin1Char('[') +
                (i < 5 ? value(columns[i]).rightJustified(14, QLatin1Char(' ')) : value(columns[i])) +
                QLatin1Char(']');
    QString name = value(QStringLiteral("fname"));
    name.replace(QLatin1Char('\n'), QLatin1Char('?'));
    // The name's bracket is closed: a line of exactly ten pieces is read by the client as one that
    // lacks its fifth column.
    return line + QLatin1Char('[') + name + QLatin1Char(']');
}

QString QvornTransferLine::timeText(qint64 msSinceEpoch)
{
    // The text names whole seconds; the zone lookup behind it costs more than a listing's line, and
    // files of one tree share their seconds often, so each second is formatted once.
    thread_local QHash<qint64, QString> texts;
    const qint64 seconds = msSinceEpoch >= 0 ? msSinceEpoch / 1000 : -((-msSinceEpoch + 999) / 1000);
    const auto known = texts.constFind(seconds);
    if (known != texts.constEnd())
        return *known;
    if (texts.size() >= 65536)
        texts.clear();
    const QString text =
        QDateTime::fromMSecsSinceEpoch(seconds * 1000).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    texts.insert(seconds, text);
    return text;
}
