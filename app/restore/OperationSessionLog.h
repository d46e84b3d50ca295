#pragma once

#include <QString>

// The session log of one run of an operation that changes the account: a text file named by the
// run's start time ("MM-dd-yyyy-HH-mm-ss") in the operation's folder ("Rename", "Delete", ...) of
// the session logs, headed by the version, the operation's title, the user name and the start time,
// and closed with the end time, the result and a line of 50 "-".
class OperationSessionLog {
public:
    // Starts a new log; the folder is made when missing.
    // `source` (a local device's folder) adds the line that names where the run works.
    void begin(const QString &folderName, const QString &title, const QString &source = QString());
    void write(const QString &text, bool flush = true) const;
    void end(bool success, const QString &successLine, const QString &failureLine);
    QString path() const { return mPath; }
    bool isOpen() const { return !mPath.isEmpty(); }
    // From the start line's time until now, as the day's session record shows it.
    QString duration() const;

    static QString versionLine();

private:
    QString mPath;
    QString mStartTime;
};
