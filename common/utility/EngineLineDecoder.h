#pragma once

#include <QByteArray>
#include <QString>

// Turns the bytes the transfer engine appends to its output and error files into whole lines.
// Bytes wait until their line end has been read, so a character cut by a read is completed by a
// later one; each complete line is decoded as UTF-8, or as Mac OS Roman when it is not valid
// UTF-8 (file names written in the older Mac encoding), so no byte is ever dropped.
class EngineLineDecoder {
public:
    // Adds newly read bytes. Answers the lines completed by them, joined with "\n" and followed by
    // one "\n"; empty while no further line is complete.
    QString feed(const QByteArray &bytes);
    // The text after the last line end, decoded, and forgotten.
    QString takeRest();
    bool hasRest() const { return !mPending.isEmpty(); }
    void clear() { mPending.clear(); }

    // One run of bytes: UTF-8 when it is valid UTF-8, otherwise Mac OS Roman.
    static QString decode(const QByteArray &bytes);
    static QString decodeMacOSRoman(const QByteArray &bytes);

private:
    QByteArray mPending;
};
