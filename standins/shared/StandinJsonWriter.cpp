#include "standins/shared/StandinJsonWriter.h"

#include <algorithm>
#include <charconv>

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
    // The keys the stand-ins write are plain ASCII: copied as they are, without a string made.
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        const uchar u = uchar(c);
        return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
    });
    if (plain)
        mOut.append(name.data(), name.size());
    else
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
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    mOut.append(digits, end - digits);
}

void StandinJsonWriter::boolean(bool value)
{
    separate();
    mOut += value ? "true" : "false";
}

void StandinJsonWriter::appendEscaped(QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    qsizetype i = 0;
    while (i < text.size()) {
        // A run of plain ASCII, the most of any path, goes in as bytes; other plain characters as
        // UTF-8, a run at a time.
        qsizetype end = i;
        while (end < text.size() && text[end].unicode() >= 0x20 && text[end].unicode() < 0x80 &&
               text[end] != u'"' && text[end] != u'\\')
            ++end;
        if (end > i) {
            const qsizetype at = mOut.size();
            mOut.resize(at + (end - i));
            char *into = mOut.data() + at;
            for (qsizetype k = i; k < end; ++k)
                *into++ = char(text[k].unicode());
            i = end;
            continue;
        }
        while (end < text.size() && text[end].unicode() >= 0x80)
            ++end;
        if (end > i) {
            mOut += text.sliced(i, end - i).toUtf8();
            i = end;
            continue;
        }
        const char16_t c = text[i++].unicode();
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
}
