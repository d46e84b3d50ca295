#pragma once

#include <QByteArrayView>
#include <QString>

// UTF-8 into a QString keeping every character. QString::fromUtf8 drops a leading U+FEFF, so a
// key or string that starts with one would read back changed, and a key "\uFEFF" would become ""
// and take the place of another. Broken sequences read as U+FFFD, as with fromUtf8.
class Utf8Text {
public:
    Utf8Text() = delete;

    static QString decode(QByteArrayView bytes);
};
