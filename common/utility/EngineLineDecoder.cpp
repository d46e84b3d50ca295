#include "common/utility/EngineLineDecoder.h"

#include <QStringDecoder>

#include <cstring>

namespace {
// Mac OS Roman above 0x7F (0xDB is the euro sign, 0xF0 the Apple logo in the private use area).
constexpr char16_t kMacOSRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};
} // namespace

QString EngineLineDecoder::decodeMacOSRoman(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = byte < 0x80 ? QChar(byte) : QChar(kMacOSRomanHigh[byte - 0x80]);
    }
    return text;
}

QString EngineLineDecoder::decode(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? decodeMacOSRoman(bytes) : text;
}

bool EngineLineDecoder::keepPartOfLine(QByteArrayView part)
{
    if (mDropping) {
        mDroppedBytes += part.size();
        return false;
    }
    if (mLineLimit >= 0 && mPending.size() + part.size() > mLineLimit) {
        mDroppedBytes += mPending.size() + part.size();
        ++mDroppedLines;
        mPending.clear();
        mDropping = true;
        return false;
    }
    mPending.append(part);
    return true;
}

QString EngineLineDecoder::feed(QByteArrayView bytes)
{
    QString lines;
    // Whole lines that need no joining or dropping, not yet decoded: as their line ends are ASCII,
    // such a run is valid UTF-8 exactly when each of its lines is, so it is decoded in one go and
    // line by line only when it is not.
    qsizetype runFrom = 0;
    qsizetype runTo = 0;
    const auto decodeRun = [&] {
        if (runTo == runFrom)
            return;
        const QByteArrayView run(bytes.constData() + runFrom, runTo - runFrom);
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString text = utf8.decode(run);
        if (!utf8.hasError()) {
            lines += text;
        } else {
            for (qsizetype at = 0; at < run.size();) {
                const qsizetype end = run.indexOf('\n', at);
                lines += decode(run.sliced(at, end - at));
                lines += QLatin1Char('\n');
                at = end + 1;
            }
        }
        runFrom = runTo;
    };
    qsizetype from = 0;
    for (;;) {
        const void *found = from < bytes.size() ? std::memchr(bytes.data() + from, '\n', size_t(bytes.size() - from))
                                                 : nullptr;
        if (!found)
            break;
        const qsizetype end = static_cast<const char *>(found) - bytes.data();
        const QByteArrayView line(bytes.constData() + from, end - from);
        if (mPending.isEmpty() && !mDropping && (mLineLimit < 0 || line.size() <= mLineLimit)) {
            if (runTo != from) {
                decodeRun();
                runFrom = from;
            }
            runTo = end + 1;
        } else if (decodeRun(), keepPartOfLine(line)) {
            lines += decode(mPending);
            lines += QLatin1Char('\n');
            mPending.clear();
        } else {
            ++mDroppedBytes; // the line end of a dropped line
        }
        mDropping = false;
        from = end + 1;
    }
    decodeRun();
    if (from < bytes.size())
        keepPartOfLine(QByteArrayView(bytes.constData() + from, bytes.size() - from));
    return lines;
}

QString EngineLineDecoder::takeRest()
{
    const QString rest = mDropping ? QString() : decode(mPending);
    mPending.clear();
    mDropping = false;
    return rest;
}

void EngineLineDecoder::clear()
{
    mPending.clear();
    mDropping = false;
    mDroppedLines = 0;
    mDroppedBytes = 0;
}
