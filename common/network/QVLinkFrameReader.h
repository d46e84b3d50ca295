#pragma once

#include <QByteArray>
#include <QList>

// Cuts the engine's byte stream into message bodies: an 8-byte little-endian length, then that
// many bytes. A length over the engine's own cap can only be a broken or hostile peer, and is
// refused before any of its body is kept.
class QVLinkFrameReader {
public:
    static constexpr quint64 kMaxFrameBytes = 16 * 1024 * 1024;

    // Adds bytes and returns the whole bodies now complete (an empty body stays in the list as
    // an empty entry). False when a frame is longer than the cap; the reader is then spent.
    bool append(const QByteArray &bytes, QList<QByteArray> *bodies);
    bool failed() const { return mFailed; }
    void reset();

private:
    QByteArray mPending;
    bool mFailed = false;
};
