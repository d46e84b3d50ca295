#pragma once

#include "standins/qvornutil/QvornArguments.h"
#include "standins/qvornutil/QvornControl.h"
#include "standins/qvornutil/QvornLineWriter.h"
#include "standins/qvornutil/QvornTransferLine.h"

#include <QString>
#include <QStringList>

// What the engine's runs over a list share: the arguments and control files, the error lines and
// the exit status a fatal one sets, the count of files that failed, and the running totals and
// leading fields of the report lines.
class QvornRun {
public:
    enum Exit {
        Ok = 0,
        Syntax = 1,
        StartClient = 5,
        SocketIo = 10,
        FileIo = 11,
        StreamIo = 12,
        Cancelled = 20,
        Partial = 23,
        Timeout = 30,
    };

protected:
    explicit QvornRun(QvornArguments arguments);
    ~QvornRun() = default;

    // Where error lines go: the error file (or standard error), and the "--errlog-from" file when
    // one is named.
    void setErrorWriters(QvornLineWriter *err, QvornLineWriter *errLog);
    void errorLine(const QString &line);
    void fatal(const QStringList &lines, int exitStatus);
    void fileError(const QString &name, const QString &reason);
    // After any pause the throttle asks for; false, with the cancel's status, once cancelled.
    bool checkControl();
    // The "--files-from" list without empty lines; an unreadable list is a fatal usage error.
    bool readList(QStringList *lines);
    // The status of a run that got to its end: a fatal one's, else partial with `partialLine`
    // when any file failed.
    int finishWith(const QString &partialLine);
    // A report line's progress fields up to the file name; the caller adds the rest.
    QvornTransferLine reportLine(const QString &fname, qint64 size, qint64 done, const QString &type,
                                 double rate) const;

    QvornArguments mArgs;
    QvornControl mControl;
    int mExit = Ok;
    int mFileErrors = 0;
    qint64 mRunBytes = 0;
    qint64 mCumulativeSize = 0;

private:
    QvornLineWriter *mErrorWriter = nullptr;
    QvornLineWriter *mErrorLogWriter = nullptr;
};
