#include "standins/qvornutil/QvornDedupChecksum.h"

#include "standins/qvornutil/QvornTransferLine.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QvornDedupChecksum::QvornDedupChecksum(QvornArguments arguments) : QvornRun(std::move(arguments)) {}

QString QvornDedupChecksum::seekId(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

int QvornDedupChecksum::run()
{
    mOut = std::make_unique<QvornLineWriter>(mArgs.outputFile, QvornLineWriter::Fallback::StandardOutput);
    mErr = std::make_unique<QvornLineWriter>(mArgs.errorFile, QvornLineWriter::Fallback::StandardError);
    setErrorWriters(mErr.get(), nullptr);
    QStringList lines;
    if (!readList(&lines))
        return mExit;
    for (const QString &path : std::as_const(lines)) {
        if (!checkControl())
            return mExit;
        checksumOne(path);
    }
    return finishWith(QStringLiteral("qvorn error: some files could not be transferred (code 23)"));
}

void QvornDedupChecksum::checksumOne(const QString &path)
{
    // Read through no link: a link in the list is recorded as what it is, never followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    bool regular = false;
    QString readError;
    if (fd >= 0) {
        regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    } else {
        const int openError = errno;
        // A file that is gone has no result; one that is there but cannot be read is recorded
        // without a checksum (its upload then reports why).
        if (openError == ENOENT || ::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            fileError(path, openError == ENOENT ? QStringLiteral("No such file or directory (2)")
                                                : QString::fromLocal8Bit(std::strerror(openError)));
            return;
        }
        if (openError != ELOOP && openError != ENXIO)
            readError = QString::fromLocal8Bit(std::strerror(openError));
    }
    QString checksum = QStringLiteral("NA");
    const bool wanted = regular && !mArgs.noChecksum && (mArgs.sizeLimit < 0 || st.st_size <= mArgs.sizeLimit);
    if (wanted) {
        QFile file;
        QCryptographicHash md5(QCryptographicHash::Md5);
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            readError = file.errorString();
        else if (!md5.addData(&file))
            readError = QStringLiteral("read errors mapping \"%1\": Input/output error (5)").arg(path);
        else
            checksum = QString::fromLatin1(md5.result().toHex());
    }
    if (fd >= 0)
        ::close(fd);
    if (!readError.isEmpty())
        fileError(path, readError);
    const QString folder = QFileInfo(path).path();
    const QString folderSeek = seekId(mArgs.serverRoot + QLatin1Char('\n') + folder);
    const QString fileSeek = seekId(QFileInfo(path).fileName());
    const QString fullSeek = seekId(mArgs.serverRoot + QLatin1Char('\n') + path);
    mOut->writeLine(QStringLiteral("%1:%2$%3$%4$%5$%6$%7")
                        .arg(path, checksum)
                        .arg(qint64(st.st_mtim.tv_sec))
                        .arg(qint64(st.st_size), 20, 10, QLatin1Char('0'))
                        .arg(fileSeek, folderSeek, fullSeek));
}

const QString QvornDedupChecksum::kRecreateTime = QStringLiteral("1700000000000000000");

int QvornDedupChecksum::fileIndexAnswer(const QvornArguments &arguments)
{
    QvornLineWriter out(arguments.outputFile, QvornLineWriter::Fallback::StandardOutput);
    QvornLineWriter err(arguments.errorFile, QvornLineWriter::Fallback::StandardError);
    QvornTransferLine line;
    line.set(QStringLiteral("index"), arguments.fileIndex.isEmpty() ? QStringLiteral("0") : arguments.fileIndex);
    line.set(QStringLiteral("last_recreate_time"), kRecreateTime);
    out.writeLine(line.toElement());
    return Ok;
}
