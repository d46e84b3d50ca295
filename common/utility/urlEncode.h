#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The texts the web console's servers expect, and back: the keyless channel encoding of contents
// and channel names, the server-time token, and standard base64. Stateless; any thread.
// Lengths and cuts count UTF-16 code units; texts become bytes as UTF-8.
class urlEncode {
public:
    urlEncode() = delete;

    // The empty text for a null or empty text.
    static QString encodePerRequirement(const QString &text);
    // The same without the fourth pad character for a length that is a multiple of four.
    static QString encodePerRequirementForWebSock(const QString &text);
    // The double base64 form the transfer engine's string-encode argument takes: the pad count (1-4),
    // the length in ten digits and the text padded with "#" to whole groups of four, base64-encoded
    // twice. The empty text for a null or empty text.
    static QString encodePerRequirementForCLUEncoding(const QString &text);
    // The text that either encoder was given; the empty text for a null or empty text. Text that
    // did not come from the encoder gives the empty text and, when `ok` is given, false.
    static QString decodePerRequirement(const QString &encoded, bool *ok = nullptr);

    // The content swap over every complete group of four units (an incomplete last group is dropped).
    static QString swapCharsToEnc(const QString &text);
    static QString swapCharsToDec(const QString &text);

    // Standard base64 with "=" padding and no line breaks.
    static QString base64EncodeData(const QByteArray &data);
    // "=" and white space are skipped wherever they stand. Nothing for a null text, a text with
    // characters outside 7-bit ASCII or the alphabet, or a dangling single character.
    static std::optional<QByteArray> base64DecodeString(const QString &text);

    // The server's clock as the token every console request carries back.
    static QString encryptServerTime(qint64 secondsSince1970);
    // The seconds as decimal text.
    static QString decrtyptServerTime(const QString &token);
};
