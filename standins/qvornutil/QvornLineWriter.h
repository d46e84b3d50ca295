#pragma once

#include <QFile>
#include <QString>

// Appends whole lines to the engine's output or error file (or to stdout / stderr when the
// command line names none), flushed at once: the client tails these files while the engine runs.
class QvornLineWriter {
public:
    enum class Fallback { StandardOutput, StandardError };
    QvornLineWriter(const QString &path, Fallback fallback);

    bool isOpen() const { return mFile.isOpen(); }
    QString errorString() const { return mFile.errorString(); }
    void writeLine(const QString &line);
    // Why the first line that did not go out whole failed; empty while every line went out.
    QString failure() const { return mFailure; }

private:
    QFile mFile;
    QString mFailure;
};
