#pragma once

#include <QString>

// One line of a log. A log is emptied once it passes its size threshold, so one line (a message
// echoing a name of any length) must never be enough to empty it on its own: messages are cut.
class LogLine {
public:
    LogLine() = delete;

    static constexpr qsizetype kMaxMessageLength = 8192;
    // The message cut to kMaxMessageLength characters, saying how much was cut.
    static QString bounded(const QString &message);
};
