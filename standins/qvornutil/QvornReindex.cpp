#include "standins/qvornutil/QvornReindex.h"

#include "standins/qvornutil/QvornTransferLine.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

QvornReindex::QvornReindex(const QvornArguments &arguments, QvornLineWriter &out, QvornLineWriter &err,
                           QvornLineWriter *errLog)
    : QvornRun(arguments), mOut(out)
{
    setErrorWriters(&err, errLog);
}

int QvornReindex::run()
{
    const QString device = QDir::cleanPath(QDir(mArgs.portableDestination).absolutePath());
    const QFileInfo root(device);
    if (!root.isDir() || root.isSymLink()) {
        fatal({QStringLiteral("qvorn: the device folder %1 is missing").arg(device),
               QStringLiteral("qvorn error: some files/attrs were not transferred (code 23)")},
              Partial);
        return mExit;
    }
    QDirIterator it(device, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile())
            continue;
        const QString relative = path.mid(device.size() + 1);
        const QString mpc = relative.section(QLatin1Char('/'), 0, 0);
        const QString rest = relative.section(QLatin1Char('/'), 1);
        if (mpc.isEmpty() || rest.isEmpty())
            continue;
        QvornTransferLine line;
        line.set(QStringLiteral("restype"), QStringLiteral("F"));
        line.set(QStringLiteral("fname"), QLatin1Char('/') + rest);
        line.set(QStringLiteral("size"), QString::number(info.size()));
        line.set(QStringLiteral("enc_name"), info.fileName());
        line.set(QStringLiteral("folder_id"), QStringLiteral("0"));
        line.set(QStringLiteral("mpc"), mpc);
        line.set(QStringLiteral("file_ver"), QStringLiteral("1"));
        line.set(QStringLiteral("mod_time"), QString::number(info.lastModified().toSecsSinceEpoch()));
        mOut.writeLine(line.toElement());
    }
    return finishWith(QString());
}
