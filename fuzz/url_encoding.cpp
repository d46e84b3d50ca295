// The text encoders of requests: the percent escapes of URLs and form bodies, and the web
// console's channel encoding with its base64 and swaps. Each comes back to the text it was
// given wherever the encoder accepted the text.

#include "fuzz/support/FuzzWorld.h"

#include "common/categories/ZephaneExtension.h"
#include "common/utility/urlEncode.h"

#include <QtEndian>

namespace {

using Encoder = QString (*)(const QString &, QStringConverter::Encoding);

void percentRoundTrip(const QString &text, QStringConverter::Encoding encoding)
{
    static const Encoder encoders[] = {stringByAddingRFC3875PercentEscapesUsingEncoding,
                                       stringByAddingRFC3875PercentEscapesUsingEncodingForShare,
                                       stringByAddingRFC3875PercentEscapesUsingEncodingForKey};
    for (const Encoder encode : encoders) {
        const QString escaped = encode(text, encoding);
        if (escaped.isNull())
            continue; // the encoding cannot carry the text
        for (const QChar c : escaped)
            if (c.unicode() >= 0x80 || c.unicode() <= 0x20)
                fuzzworld::violated("an escaped text holds a character a URL cannot", escaped);
        const QString back = stringByReplacingRFC3875PercentEscapesUsingEncoding(escaped, encoding);
        if (back != text)
            fuzzworld::violated("percent escapes do not come back to the text", escaped);
    }
}

void channelRoundTrip(const QString &text)
{
    // Texts travel as UTF-8: a lone surrogate has no form there, so it cannot come back.
    if (QString::fromUtf8(text.toUtf8()) != text)
        return;
    for (const QString &encoded :
         {urlEncode::encodePerRequirement(text), urlEncode::encodePerRequirementForWebSock(text)}) {
        bool ok = false;
        const QString back = urlEncode::decodePerRequirement(encoded, &ok);
        if (back != text || (!text.isEmpty() && !ok))
            fuzzworld::violated("the channel encoding does not come back to the text", encoded);
    }
    urlEncode::encodePerRequirementForCLUEncoding(text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

// Byte 0 chooses how the rest becomes text: UTF-8, or raw UTF-16 units (lone surrogates too).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray raw = fuzzworld::bytes(data + 1, size - 1);
    const QString text = (data[0] & 1)
                             ? QString(reinterpret_cast<const QChar *>(raw.constData()), raw.size() / 2)
                             : QString::fromUtf8(raw);

    percentRoundTrip(text, QStringConverter::Utf8);
    percentRoundTrip(text, QStringConverter::Latin1);
    // Decoding what no encoder made must only ever refuse.
    stringByReplacingRFC3875PercentEscapesUsingEncoding(text);
    stringByReplacingRFC3875PercentEscapesUsingEncoding(text, QStringConverter::Latin1);

    channelRoundTrip(text);
    urlEncode::decodePerRequirement(text);

    const QString swapped = urlEncode::swapCharsToEnc(text);
    const qsizetype whole = text.size() / 4 * 4;
    if (urlEncode::swapCharsToDec(swapped) != text.left(whole) && urlEncode::swapCharsToDec(swapped) != text)
        fuzzworld::violated("the content swap does not come back");

    if (const auto decoded = urlEncode::base64DecodeString(text)) {
        const auto again = urlEncode::base64DecodeString(urlEncode::base64EncodeData(*decoded));
        if (!again || *again != *decoded)
            fuzzworld::violated("base64 does not come back to the bytes", text);
    }
    if (raw.size() >= 8) {
        const qint64 seconds = qAbs(qFromLittleEndian<qint64>(raw.constData()) % 100000000000LL);
        const QString token = urlEncode::encryptServerTime(seconds);
        const QString digits = QString::number(seconds);
        // The token swaps whole groups of four: the forms of 2, 6 or 10 digits come back whole.
        if ((digits.size() + 6) % 4 == 0 && urlEncode::decrtyptServerTime(token) != digits)
            fuzzworld::violated("the server-time token does not come back", token);
    }
    urlEncode::decrtyptServerTime(text);
    return 0;
}
