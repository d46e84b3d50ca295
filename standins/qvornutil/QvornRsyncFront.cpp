#include "standins/qvornutil/QvornRsyncFront.h"

#include "standins/qvornutil/QvornClient.h"
#include "standins/qvornutil/QvornTarget.h"
#include "standins/qvornutil/QvornTransferLine.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kLinePrefix = QStringLiteral("QVORN|");
constexpr int kPollMs = 50;

int remoteIndex(const QvornArguments &arguments)
{
    for (int i = 0; i < arguments.positionals.size(); ++i)
        if (QvornTarget::isRemote(arguments.positionals.at(i)))
            return i;
    return -1;
}
} // namespace

QvornRsyncFront::QvornRsyncFront(const QvornArguments &arguments, QvornLineWriter &out, QvornLineWriter &err,
                                 QvornLineWriter *errLog)
    : mArgs(arguments), mOut(out), mErr(err), mErrLog(errLog),
      mControl(arguments.cancelFile, arguments.bandwidthFile), mBackup(remoteIndex(arguments) == 1)
{
}

bool QvornRsyncFront::isRsyncRun(const QvornArguments &arguments)
{
    const int index = remoteIndex(arguments);
    QvornTarget target;
    // The storage-service engine's own progress option: the rsync-style engine never takes it, so a
    // "zephane" place with it is the service's.
    return index >= 0 && !arguments.isSearch() && !arguments.createLink && !arguments.addProgress &&
           QvornTarget::parse(arguments.positionals.at(index), &target) &&
           target.module.startsWith(QLatin1String("zephane"));
}

QString QvornRsyncFront::rsyncProgram()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    if (!found.isEmpty())
        return found;
    return QFileInfo(QStringLiteral("/usr/bin/rsync")).isExecutable() ? QStringLiteral("/usr/bin/rsync")
                                                                      : QString();
}

QString QvornRsyncFront::decodeEscapes(const QByteArray &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == '\\' && i + 4 < text.size() && text.at(i + 1) == '#') {
            bool ok = false;
            const int value = text.mid(i + 2, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                bytes.append(char(value));
                i += 4;
                continue;
            }
        }
        bytes.append(text.at(i));
    }
    return QString::fromUtf8(bytes);
}

QStringList QvornRsyncFront::rsyncArguments() const
{
    if (mArgs.isDryRunListing()) {
        // rsync's own listing of the place, sizes in plain digits; "-r" and "-t" pass through.
        QStringList arguments{QStringLiteral("--list-only"), QStringLiteral("--no-human-readable")};
        if (mArgs.recursive)
            arguments.append(QStringLiteral("-r"));
        if (mArgs.rsyncOptions.contains(QStringLiteral("-t")))
            arguments.append(QStringLiteral("-t"));
        if (mArgs.timeoutSeconds > 0)
            arguments.append(QStringLiteral("--timeout=%1").arg(mArgs.timeoutSeconds));
        arguments.append(QStringLiteral("--port=%1").arg(mArgs.port));
        return arguments + mArgs.positionals;
    }
    QStringList arguments{QStringLiteral("--files-from=") + mArgs.filesFrom};
    if (mArgs.isSizeRun())
        arguments.append(QStringLiteral("--dry-run"));
    bool limited = false;
    for (const QString &option : mArgs.rsyncOptions) {
        // rsync's own progress lines would only stand between the per-file lines read here.
        if (option == QLatin1String("--progress") || option == QLatin1String("--attrib-ornt2") ||
            option.startsWith(QLatin1String("--app-id=")))
            continue;
        limited = limited || option.startsWith(QLatin1String("--bwlimit="));
        arguments.append(option);
    }
    if (mArgs.verbose)
        arguments.append(QStringLiteral("-v"));
    const int throttle = mControl.throttle();
    if (!limited && throttle > 0)
        arguments.append(QStringLiteral("--bwlimit=%1")
                             .arg(qint64(std::ceil(QvornControl::bytesPerSecond(throttle) / 1024))));
    if (mArgs.noRelative)
        arguments.append(QStringLiteral("--no-relative"));
    else if (mArgs.relative)
        arguments.append(QStringLiteral("--relative"));
    if (mArgs.timeoutSeconds > 0)
        arguments.append(QStringLiteral("--timeout=%1").arg(mArgs.timeoutSeconds));
    arguments.append(QStringLiteral("--port=%1").arg(mArgs.port));
    // Unchanged files get a line too, so that each listed file is accounted for.
    arguments.append(QStringLiteral("-ii"));
    // "%b" makes rsync write a file's line once the file is through, not when it starts.
    arguments.append(QStringLiteral("--out-format=") + kLinePrefix + QStringLiteral("%i|%l|%b|%n"));
    return arguments + mArgs.positionals;
}

void QvornRsyncFront::errorLine(const QString &line)
{
    mErr.writeLine(line);
    if (mErrLog)
        mErrLog->writeLine(line);
}

QString QvornRsyncFront::localPathOf(const QString &name) const
{
    return QDir::cleanPath(mArgs.positionals.at(mBackup ? 0 : 1) + QLatin1Char('/') + name);
}

void QvornRsyncFront::listingLine(const QString &text)
{
    // "perm size yyyy/MM/dd HH:mm:ss name", a link's name followed by " -> target".
    static const QRegularExpression entry(
        QStringLiteral("^([-dlcbps][-rwxsStT]{9})\\s+(\\d+)\\s+(\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d) (.+)$"));
    const QRegularExpressionMatch match = entry.match(text);
    if (!match.hasMatch())
        return;
    QString name = match.captured(4);
    if (match.captured(1).startsWith(QLatin1Char('l')))
        name = name.section(QStringLiteral(" -> "), 0, 0);
    QvornTransferLine line;
    line.set(QStringLiteral("perm"), match.captured(1));
    line.set(QStringLiteral("size"), match.captured(2));
    line.set(QStringLiteral("mod_time"), match.captured(3));
    line.set(QStringLiteral("fname"), name);
    if (mArgs.xmlOutput) {
        mOut.writeLine(line.toElement());
        return;
    }
    QString bracketed;
    for (const QString &key : {QStringLiteral("perm"), QStringLiteral("size"), QStringLiteral("mod_time")})
        bracketed += QLatin1Char('[') + line.value(key) + QLatin1Char(']');
    mOut.writeLine(bracketed + QLatin1Char('[') + name);
}

void QvornRsyncFront::outputLine(const QString &text)
{
    if (mArgs.isDryRunListing()) {
        listingLine(text);
        return;
    }
    if (!text.startsWith(kLinePrefix))
        return;
    const QStringList fields = text.mid(kLinePrefix.size()).split(QLatin1Char('|'));
    if (fields.size() < 4)
        return;
    const QString itemize = fields.at(0);
    // Only files: folders, links and devices are made by rsync as it goes.
    if (itemize.size() < 2 || itemize.at(1) != QLatin1Char('f'))
        return;
    const QString name = QStringList(fields.mid(3)).join(QLatin1Char('|'));
    const qint64 size = fields.at(1).toLongLong();
    const QString type = itemize.at(0) == QLatin1Char('.')             ? QStringLiteral("FILE IN SYNC")
                         : itemize.mid(2).startsWith(QLatin1Char('+')) ? QStringLiteral("FULL")
                                                                       : QStringLiteral("INCREMENTAL");
    if (mArgs.isSizeRun()) {
        if (type == QLatin1String("FILE IN SYNC"))
            return;
        (type == QLatin1String("FULL") ? mWholeEntries : mPartEntries).append(name);
        mSizeRunBytes += size;
        return;
    }
    if (type != QLatin1String("FILE IN SYNC"))
        mRunBytes += size;
    mCumulativeSize += size;
    struct stat st {};
    const qint64 mtime =
        ::lstat(QFile::encodeName(localPathOf(name)).constData(), &st) == 0 ? qint64(st.st_mtim.tv_sec) : 0;
    QvornTransferLine line;
    line.set(QStringLiteral("offset"), QString::number(type == QLatin1String("FULL") ? size : 0));
    line.set(QStringLiteral("size"), QString::number(size));
    line.set(QStringLiteral("tottrf_sz"), QString::number(mRunBytes));
    line.set(QStringLiteral("tot_sz"), QString::number(mRunBytes));
    line.set(QStringLiteral("cum_size"), QString::number(mCumulativeSize));
    line.set(QStringLiteral("per"), QStringLiteral("100"));
    line.set(QStringLiteral("rate_trf"), QStringLiteral("0.00kB/s"));
    line.set(QStringLiteral("remain_time"), QStringLiteral("0:00:00"));
    line.set(QStringLiteral("trf_type"), type);
    line.set(QStringLiteral("fname"), name);
    line.set(QStringLiteral("mod_time"), QString::number(mtime));
    if (!mArgs.nickName.isEmpty())
        line.set(QStringLiteral("mpc"), mArgs.nickName);
    mOut.writeLine(mArgs.xmlOutput ? line.toElement() : line.toBracketed());
}

void QvornRsyncFront::writeSizeFiles()
{
    // The files are made ready beside the list by whoever started the run: they are written in
    // place, entries separated by carriage returns.
    const QString folder = QFileInfo(mArgs.filesFrom).absolutePath();
    const QChar engine = mArgs.sizeRunA ? QLatin1Char('A') : QLatin1Char('B');
    const auto put = [&](const QString &stem, const QString &text) {
        const QString path = QStringLiteral("%1/ApplicationFilePathInteractiveBackup%2%3.txt").arg(folder, stem, engine);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
            errorLine(QStringLiteral("qvorn: cannot write the size file %1").arg(path));
    };
    put(QStringLiteral("List"), mWholeEntries.join(QLatin1Char('\r')));
    put(QStringLiteral("IncList"), mPartEntries.join(QLatin1Char('\r')));
    put(QStringLiteral("Size"), QString::number(mSizeRunBytes));
}

void QvornRsyncFront::rsyncErrorLine(const QString &text)
{
    static const QRegularExpression perFile(
        QStringLiteral("^rsync: (?:\\[\\w+\\] )?[^\"]*\"(.*)\"(?: \\(in [^)]*\\))? failed: (.*)$"));
    static const QRegularExpression vanished(
        QStringLiteral("^file has vanished: \"(.*)\"(?: \\(in [^)]*\\))?$"));
    static const QRegularExpression closing(
        QStringLiteral("^rsync (?:error|warning): (.*) \\(code (\\d+)\\)"));
    const QString line = text.trimmed();
    if (line.isEmpty())
        return;
    if (const QRegularExpressionMatch m = perFile.match(line); m.hasMatch()) {
        errorLine(QStringLiteral("IOERROR [%1], : %2").arg(m.captured(1), m.captured(2)));
        return;
    }
    if (const QRegularExpressionMatch m = vanished.match(line); m.hasMatch()) {
        errorLine(QStringLiteral("IOERROR [%1], : file has vanished: No such file or directory (2)")
                      .arg(m.captured(1)));
        return;
    }
    if (const QRegularExpressionMatch m = closing.match(line); m.hasMatch()) {
        const QString what = m.captured(2) == QLatin1String("23") || m.captured(2) == QLatin1String("24")
                                 ? QStringLiteral("some files could not be transferred")
                                 : m.captured(1);
        errorLine(QStringLiteral("qvorn error: %1 (code %2)").arg(what, m.captured(2)));
        return;
    }
    if (line.startsWith(QLatin1String("rsync: "))) {
        errorLine(QStringLiteral("qvorn: ") + line.mid(7));
        return;
    }
    errorLine(line);
}

int QvornRsyncFront::run()
{
    const int index = remoteIndex(mArgs);
    QvornTarget remote;
    QvornTarget::parse(mArgs.positionals.at(index), &remote);
    // Stand-in traffic never leaves the machine.
    if (!QvornClient::isLoopbackHost(remote.host)) {
        errorLine(QStringLiteral("qvorn: getaddrinfo: %1 %2: nodename nor servname provided, or not known")
                      .arg(remote.host)
                      .arg(mArgs.port));
        errorLine(QStringLiteral("qvorn error: error in socket IO (code 10)"));
        return 10;
    }
    const QString program = rsyncProgram();
    if (program.isEmpty()) {
        errorLine(QStringLiteral("qvorn: rsync is not installed"));
        errorLine(QStringLiteral("qvorn error: error starting client-server protocol (code 5)"));
        return 5;
    }
    if (mControl.cancelled())
        return 20;
    if (!mBackup && !mArgs.isDryRunListing() && !QDir().mkpath(mArgs.positionals.at(1))) {
        errorLine(QStringLiteral("qvorn: cannot create the restore folder %1").arg(mArgs.positionals.at(1)));
        errorLine(QStringLiteral("qvorn error: error in file IO (code 11)"));
        return 11;
    }

    QProcess rsync;
    // The password is all of this process that rsync sees, with the time zone in which rsync
    // writes a listing's file times.
    QProcessEnvironment environment;
    for (const char *name : {"RSYNC_PASSWORD", "TZ", "TZDIR"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isNull())
            environment.insert(QString::fromLatin1(name), QString::fromLocal8Bit(value));
    }
    rsync.setProcessEnvironment(environment);
    rsync.setStandardInputFile(QProcess::nullDevice());
    // A session of its own: rsync cannot ask a terminal for a password, and its process group is
    // what a cancel or a pause signals.
    rsync.setChildProcessModifier([] { ::setsid(); });
    rsync.start(program, rsyncArguments());
    if (!rsync.waitForStarted()) {
        errorLine(QStringLiteral("qvorn: failed to start rsync: %1").arg(rsync.errorString()));
        errorLine(QStringLiteral("qvorn error: error starting client-server protocol (code 5)"));
        return 5;
    }
    const pid_t group = pid_t(rsync.processId());
    auto drain = [&](bool all) {
        for (const auto channel : {QProcess::StandardOutput, QProcess::StandardError}) {
            rsync.setReadChannel(channel);
            while (rsync.canReadLine() || (all && rsync.bytesAvailable() > 0)) {
                const QString line = decodeEscapes(rsync.readLine()).remove(QLatin1Char('\n'));
                if (channel == QProcess::StandardOutput)
                    outputLine(line);
                else
                    rsyncErrorLine(line);
            }
        }
    };
    bool cancelled = false;
    bool paused = false;
    while (!rsync.waitForFinished(kPollMs)) {
        drain(false);
        if (rsync.state() == QProcess::NotRunning)
            break;
        if (mControl.cancelled()) {
            cancelled = true;
            if (paused)
                ::kill(-group, SIGCONT);
            ::kill(-group, SIGTERM);
            if (!rsync.waitForFinished(5000))
                ::kill(-group, SIGKILL);
            break;
        }
        const bool pause = mControl.throttle() == -1;
        if (pause != paused) {
            ::kill(-group, pause ? SIGSTOP : SIGCONT);
            paused = pause;
        }
    }
    rsync.waitForFinished(-1);
    drain(true);
    if (cancelled)
        return 20;
    if (mArgs.isSizeRun() && rsync.exitStatus() == QProcess::NormalExit)
        writeSizeFiles();
    if (rsync.exitStatus() != QProcess::NormalExit) {
        errorLine(QStringLiteral("qvorn: rsync ended abnormally"));
        errorLine(QStringLiteral("qvorn error: error in qvorn protocol data stream (code 12)"));
        return 12;
    }
    return rsync.exitCode();
}
