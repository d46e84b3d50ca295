#include "standins/shared/StandinJsonWriter.h"

void StandinJsonWriter::separate()
{
    if (mAfterKey) {
        mAfterKey = false;
        return;
    }
    if (mFirst.empty())
        return;
    if (!mFirst.back())
        mOut += ',';
    mFirst.back() = false;
}

void StandinJsonWriter::beginObject()
{
    separate();
    mOut += '{';
    mFirst.push_back(true);
}

void StandinJsonWriter::endObject()
{
    mOut += '}';
    mFirst.pop_back();
}

void StandinJsonWriter::beginArray()
{
    separate();
    mOut += '[';
    mFirst.push_back(true);
}

void StandinJsonWriter::endArray()
{
    mOut += ']';
    mFirst.pop_back();
}

void StandinJsonWriter::key(QLatin1StringView name)
{
    separate();
    mOut += '"';
    appendEscaped(QString(name));
    mOut += "\":";
    mAfterKey = true;
}

void StandinJsonWriter::key(QStringView name)
{
    separate();
    mOut += '"';
    appendEscaped(name);
    mOut += "\":";
    mAfterKey = true;
}

void StandinJsonWriter::string(QStringView text)
{
    separate();
    mOut += '"';
    appendEscaped(text);
    mOut += '"';
}

void StandinJsonWriter::integer(qint64 number)
{
    separate();
    mOut += QByteArray::number(number);
}

void StandinJsonWriter::boolean(bool value)
{
    separate();
    mOut += value ? "true" : "false";
}

void StandinJsonWriter::appendEscaped(QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    qsizetype plainFrom = 0;
    const auto flushPlain = [&](qsizetype upTo) {
        if (upTo > plainFrom)
            mOut += text.sliced(plainFrom, upTo - plainFrom).toUtf8();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        flushPlain(i);
        plainFrom = i + 1;
        switch (c) {
        case u'"':
            mOut += "\\\"";
            break;
        case u'\\':
            mOut += "\\\\";
            break;
        case u'\b':
            mOut += "\\b";
            break;
        case u'\t':
            mOut += "\\t";
            break;
        case u'\n':
            mOut += "\\n";
            break;
        case u'\f':
            mOut += "\\f";
            break;
        case u'\r':
            mOut += "\\r";
            break;
        default:
            mOut += "\\u00";
            mOut += hex[(c >> 4) & 0xf];
            mOut += hex[c & 0xf];
        }
    }
    flushPlain(text.size());
}
