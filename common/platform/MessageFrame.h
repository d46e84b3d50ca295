#pragma once

#include "common/platform/Result.h"

#include <QByteArray>
#include <QVariantList>

#include <optional>

// The bytes of one message between two named ports: the 8-byte little-endian length of a JSON
// array, then the array [payload, type as decimal text, sender's name, receiver's name]. The
// receiver answers each message it handed on with one acknowledgement byte.
class MessageFrame {
public:
    static constexpr qint64 kMaxLength = 1 << 20;
    static constexpr char kAcknowledgement = 0x06;

    // The four-element message; a null payload or one JSON cannot carry gives the reason.
    static Result<QByteArray> encode(const QVariantList &message);
    // The message of a frame's JSON, checked for its four elements and their kinds.
    static Result<QVariantList> decode(const QByteArray &json);

    // Collects bytes as they arrive and hands out whole frames' JSON.
    class Reader {
    public:
        void append(const QByteArray &bytes) { mBuffer.append(bytes); }
        // The next frame's JSON, nullopt while it is incomplete, a failure for a length over the cap.
        std::optional<Result<QByteArray>> next();

    private:
        QByteArray mBuffer;
    };
};
