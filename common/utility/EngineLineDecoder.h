#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Turns the bytes the transfer engine appends to its output and error files into whole lines.
// Bytes wait until their line end has been read, so a character cut by a read is completed by a
// later one; each complete line is decoded as UTF-8, or as Mac OS Roman when it is not valid
// UTF-8 (file names written in the older Mac encoding), so no byte is ever dropped.
class EngineLineDecoder {
public:
    // Adds newly read bytes. Answers the lines completed by them, joined with "\n" and followed by
    // one "\n"; empty while no further line is complete.
    QString feed(QByteArrayView bytes);
    // The text after the last line end, decoded, and forgotten.
    QString takeRest();
    bool hasRest() const { return !mPending.isEmpty(); }
    // Forgets the pending bytes and the counts of dropped lines.
    void clear();

    // A line longer than `bytes` (its line end not counted) is dropped whole as it comes, so an
    // endless line holds no more than that; negative: no limit.
    void setLineLimit(qsizetype bytes) { mLineLimit = bytes; }
    // What was dropped since the last clear(): lines too long (a line still coming counts once it
    // starts being dropped) and their bytes, line ends included.
    qint64 droppedLines() const { return mDroppedLines; }
    qint64 droppedBytes() const { return mDroppedBytes; }

    // One run of bytes: UTF-8 when it is valid UTF-8, otherwise Mac OS Roman.
    static QString decode(QByteArrayView bytes);
    static QString decodeMacOSRoman(QByteArrayView bytes);

private:
    // Bytes of a line whose end has not come yet; false once the line is too long.
    bool keepPartOfLine(QByteArrayView part);

    QByteArray mPending;
    qsizetype mLineLimit = -1;
    bool mDropping = false; // the line being read is too long: its bytes go up to its end
    qint64 mDroppedLines = 0;
    qint64 mDroppedBytes = 0;
};
