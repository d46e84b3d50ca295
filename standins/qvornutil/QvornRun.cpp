#include "standins/qvornutil/QvornRun.h"

#include <QFile>

QvornRun::QvornRun(QvornArguments arguments)
    : mArgs(std::move(arguments)), mControl(mArgs.cancelFile, mArgs.bandwidthFile)
{
}

void QvornRun::setErrorWriters(QvornLineWriter *err, QvornLineWriter *errLog)
{
    mErrorWriter = err;
    mErrorLogWriter = errLog;
}

void QvornRun::errorLine(const QString &line)
{
    if (mErrorWriter)
        mErrorWriter->writeLine(line);
    if (mErrorLogWriter)
        mErrorLogWriter->writeLine(line);
}

void QvornRun::fatal(const QStringList &lines, int exitStatus)
{
    for (const QString &line : lines)
        errorLine(line);
    mExit = exitStatus;
}

void QvornRun::fileError(const QString &name, const QString &reason)
{
    ++mFileErrors;
    errorLine(QStringLiteral("IOERROR [%1], : %2").arg(name, reason));
}

bool QvornRun::checkControl()
{
    if (!mControl.waitWhilePaused()) {
        mExit = Cancelled;
        return false;
    }
    return true;
}

bool QvornRun::readList(QStringList *lines)
{
    QFile file(mArgs.filesFrom);
    if (!file.open(QIODevice::ReadOnly)) {
        fatal({QStringLiteral("qvorn: failed to open files-from file %1: %2")
                   .arg(mArgs.filesFrom, file.errorString()),
               QStringLiteral("qvorn error: syntax or usage error (code 1)")},
              Syntax);
        return false;
    }
    for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            lines->append(line);
    }
    return true;
}

int QvornRun::finishWith(const QString &partialLine)
{
    if (mExit != Ok)
        return mExit;
    if (mFileErrors == 0)
        return Ok;
    errorLine(partialLine);
    return Partial;
}

QvornTransferLine QvornRun::reportLine(const QString &fname, qint64 size, qint64 done, const QString &type,
                                       double rate) const
{
    const bool finished = done >= size;
    QvornTransferLine line;
    // The report's own fields follow these.
    line.reserve(20);
    line.add(QStringLiteral("offset"), QString::number(finished && type == QLatin1String("FULL") ? size : 0));
    line.add(QStringLiteral("size"), QString::number(size));
    // The run's bytes moved so far, not the file's: the client adds the runs of a job together.
    line.add(QStringLiteral("tottrf_sz"), QString::number(mRunBytes));
    line.add(QStringLiteral("tot_sz"), QString::number(mRunBytes));
    line.add(QStringLiteral("cum_size"), QString::number(mCumulativeSize));
    line.add(QStringLiteral("per"), QString::number(size <= 0 || finished ? 100 : done * 100 / size));
    line.add(QStringLiteral("rate_trf"),
             rate == 0 ? QStringLiteral("0.00kB/s") : QString::asprintf("%.2fkB/s", rate / 1024.0));
    line.add(QStringLiteral("remain_time"), QStringLiteral("0:00:00"));
    line.add(QStringLiteral("trf_type"), type);
    line.add(QStringLiteral("fname"), fname);
    return line;
}
