#include "tests/support/WebDavDevice.h"

#include <QDir>

WebDavDevice::WebDavDevice(const QString &root, const QString &failPutText) : mRoot(root)
{
    QDir().mkpath(root);
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    const QString binary = (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
                           QStringLiteral("/bin/standin-webdav");
    QStringList arguments{QStringLiteral("serve"), QStringLiteral("--root"), root};
    if (!failPutText.isEmpty())
        arguments << QStringLiteral("--fail-put") << failPutText;
    mProcess = std::make_unique<QProcess>();
    mProcess->start(binary, arguments);
    if (!mProcess->waitForStarted(10000))
        return;
    QByteArray output;
    while (!output.contains('\n') && mProcess->waitForReadyRead(10000))
        output += mProcess->readAllStandardOutput();
    const QByteArray line = output.left(output.indexOf('\n')).trimmed();
    if (line.startsWith("listening 127.0.0.1:"))
        mPort = quint16(line.mid(int(qstrlen("listening 127.0.0.1:"))).toUInt());
}

WebDavDevice::~WebDavDevice()
{
    if (mProcess && mProcess->state() != QProcess::NotRunning) {
        mProcess->kill();
        mProcess->waitForFinished(10000);
    }
}

QString WebDavDevice::urlFormat() const
{
    return QStringLiteral("http://127.0.0.1:%1/%@/%@/%@/%@").arg(mPort);
}
