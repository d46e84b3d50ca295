#include "common/platform/MachineIdentity.h"

#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSysInfo>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

QString configuredFile(const char *key)
{
    return StandardPath::standardize(ZPLocalizedString(QString::fromLatin1(key)));
}

QString readSmallTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(64 * 1024));
}

// The value of one assignment of an os-release style file, with shell quoting undone.
QString assignmentValue(const QString &text, const QString &name)
{
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (!line.startsWith(name + QLatin1Char('=')))
            continue;
        QString value = line.mid(name.size() + 1);
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front()) {
            const bool doubleQuoted = value.front() == QLatin1Char('"');
            value = value.mid(1, value.size() - 2);
            if (doubleQuoted)
                value.replace(QRegularExpression(QStringLiteral(R"(\\(.))")), QStringLiteral("\\1"));
        }
        return value;
    }
    return {};
}

QString firstLine(const QString &text)
{
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            return line;
    }
    return {};
}

} // namespace

QString MachineIdentity::platformSerialNumber()
{
    const QString id = readSmallTextFile(configuredFile("MachineIdFilePath")).trimmed();
    static const QRegularExpression kMachineId(QStringLiteral("\\A[0-9a-fA-F]{32}\\z"));
    if (!kMachineId.match(id).hasMatch())
        return {};
    // An application-specific identifier, as the machine id's own documentation asks for.
    const QByteArray digest =
        QMessageAuthenticationCode::hash(QByteArrayLiteral("Quarvel machine identifier"),
                                         QByteArray::fromHex(id.toLatin1()), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex()).toUpper();
}

QString MachineIdentity::computerName()
{
    const QString pretty = assignmentValue(readSmallTextFile(configuredFile("MachineInfoFilePath")),
                                           QStringLiteral("PRETTY_HOSTNAME"));
    if (!pretty.trimmed().isEmpty())
        return pretty;
    const QString host = localHostName();
    return host.isEmpty() ? QString() : host;
}

QString MachineIdentity::localHostName()
{
    const QString configured = firstLine(readSmallTextFile(configuredFile("HostNameFilePath")));
    if (!configured.isEmpty())
        return configured;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return QStringLiteral("");
    return QString::fromLocal8Bit(name);
}

QString MachineIdentity::systemVersion()
{
    const QString release = QSysInfo::productVersion();
    if (release.isEmpty() || release == QLatin1String("unknown"))
        return {};
    // Debian names only its major release in os-release; its point release is in debian_version.
    const QString point = readSmallTextFile(QStringLiteral("/etc/debian_version")).trimmed();
    if (point.startsWith(release + QLatin1Char('.')))
        return point;
    return release;
}

QString MachineIdentity::hardwareMachine()
{
    struct utsname names {};
    if (uname(&names) != 0)
        return QStringLiteral("");
    return QString::fromLatin1(names.machine);
}
