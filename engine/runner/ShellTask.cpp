#include "engine/runner/ShellTask.h"

#include <QStringDecoder>

std::unique_ptr<QProcess> ShellTask::taskForShellCommand(const QString &command)
{
    auto task = std::make_unique<QProcess>();
    task->setProgram(QStringLiteral("/bin/sh"));
    task->setArguments({QStringLiteral("-c"), command});
    task->setStandardInputFile(QProcess::nullDevice());
    return task;
}

QString ShellTask::executeShellCommandSynchronously(const QString &command)
{
    const std::unique_ptr<QProcess> task = taskForShellCommand(command);
    task->setProcessChannelMode(QProcess::MergedChannels);
    task->start();
    if (!task->waitForStarted())
        return QStringLiteral("");
    QByteArray output;
    // Until the pipe closes: a command may leave a child behind that still writes.
    while (task->state() != QProcess::NotRunning || task->bytesAvailable() > 0) {
        task->waitForReadyRead(100);
        output += task->readAll();
    }
    output += task->readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(output);
    return decoder.hasError() ? QString() : text;
}
