#include "standins/synchelper/SyncHelperTransfer.h"

#include "common/runner/QVCommandExcecuter.h"

#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <sys/wait.h>

namespace {
// The engine reads the paths of a run from a list file, one a line.
std::unique_ptr<QTemporaryFile> listFile(const QString &path)
{
    auto file = std::make_unique<QTemporaryFile>();
    if (!file->open())
        return nullptr;
    file->write(path.toUtf8() + '\n');
    file->flush();
    return file;
}
} // namespace

SyncHelperTransfer::SyncHelperTransfer(Account account) : mAccount(std::move(account)) {}

QString SyncHelperTransfer::remote() const
{
    return QStringLiteral("%1@%2::home/").arg(mAccount.user, mAccount.host);
}

bool SyncHelperTransfer::run(const QStringList &arguments, QString *output, QString *error) const
{
    QVCommandExcecuter runner;
    runner.setCommandString(mAccount.engine);
    runner.setCommandArguments(arguments);
    runner.setEnvironment({{QStringLiteral("VORN_PASSWORD"), mAccount.password}});
    QString errorText;
    qint32 pid = 0;
    const QString out = runner.excecute(&errorText, &pid);
    if (output)
        *output = out;
    const int status = runner.lastWaitStatus();
    // A file the engine could not move is told on its error stream, whatever its exit status.
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && errorText.trimmed().isEmpty())
        return true;
    *error = !runner.launchError().isEmpty() ? runner.launchError()
             : !errorText.trimmed().isEmpty() ? errorText.trimmed()
                                              : QStringLiteral("the transfer engine ended with status %1").arg(status);
    return false;
}

QString SyncHelperTransfer::port() const
{
    return QStringLiteral("--port=%1").arg(mAccount.port);
}

std::optional<QStringList> SyncHelperTransfer::listRemote(QString *error) const
{
    QString output;
    if (!run({QStringLiteral("--search"), QStringLiteral("--file"), QStringLiteral("--xml-output"), port(), remote()},
             &output, error))
        return std::nullopt;
    QStringList paths;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QXmlStreamReader xml(line);
        while (xml.readNextStartElement()) {
            const auto attributes = xml.attributes();
            if (attributes.value(QLatin1String("restype")) == QLatin1String("F"))
                paths << attributes.value(QLatin1String("fname")).toString();
            xml.skipCurrentElement();
        }
    }
    return paths;
}

bool SyncHelperTransfer::fetch(const QString &path, const QString &folder, QString *error) const
{
    const auto list = listFile(path);
    if (!list) {
        *error = QStringLiteral("cannot write the transfer list");
        return false;
    }
    return run({QStringLiteral("--files-from=") + list->fileName(), QStringLiteral("--relative"),
                QStringLiteral("--xml-output"), port(), remote(), folder},
               nullptr, error);
}

bool SyncHelperTransfer::send(const QString &path, const QString &folder, QString *error) const
{
    const auto list = listFile(path);
    if (!list) {
        *error = QStringLiteral("cannot write the transfer list");
        return false;
    }
    return run({QStringLiteral("--files-from=") + list->fileName(), QStringLiteral("--relative"),
                QStringLiteral("--xml-output"), folder, port(), remote()},
               nullptr, error);
}
