#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <QtGlobal>

// Cuts the byte stream of one connection of the local message link into messages: each frame is
// its body's length in 8 bytes, unsigned little-endian, then that many bytes of JSON holding one
// object {"type": name, "data": payload}. Frames may arrive split or several at once.
class IPCFrameReader {
public:
    // Nothing the applications send comes near it; a larger length is a broken stream.
    static constexpr quint64 kMaxFrameLength = 16 * 1024 * 1024;
    // Parsing costs by the value, not the byte: a frame of millions of tiny values would hold the
    // engine's thread, and every other peer, for seconds. The applications' largest messages (lists
    // of selected paths) stay far below it.
    static constexpr qint64 kMaxValues = 250000;

    enum class Status {
        NeedMore,    // no complete frame buffered yet
        Message,     // one message taken from the buffer
        BadLength,   // a length of 0 or over kMaxFrameLength
        NotAnObject, // a body that is not a JSON object
        TooManyValues, // a body of more than kMaxValues values, refused before it is parsed
    };

    struct Frame {
        Status status = Status::NeedMore;
        QString type; // "type" when it is a string, else null
        QVariant data;
        quint64 length = 0; // the announced body length, for BadLength and NotAnObject
    };

    void append(const QByteArray &bytes);
    // After BadLength, NotAnObject or TooManyValues the stream is lost: every later call repeats that answer.
    Frame next();
    qsizetype bufferedBytes() const { return mBuffer.size(); }

private:
    QByteArray mBuffer;
    Frame mFailure;
};
