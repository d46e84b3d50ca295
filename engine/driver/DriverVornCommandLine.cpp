#include "engine/driver/DriverVornCommandLine.h"

namespace DriverVornCommandLine {

namespace {

QStringList restoreArguments(const DriverVornLaunch &l)
{
    const bool noParent = l.restoreParent == kNoParentMarker;
    const QString parent = !l.restoreParent.isEmpty() && !noParent ? l.restoreParent : QStringLiteral("/");
    return {l.executable,
            QStringLiteral("--o=") + l.outputFile,
            QStringLiteral("--e=") + l.errorFile,
            noParent ? QStringLiteral("--no-relative") : QStringLiteral("--relative"),
            QStringLiteral("--type"),
            QStringLiteral("--add-progress"),
            QStringLiteral("--xml-output"),
            QStringLiteral("--encode"),
            QStringLiteral("--temp=") + l.tempFolder,
            l.portArgument,
            QStringLiteral("--timeout=900"),
            l.proxyArgument,
            QStringLiteral("--pvt-key=") + l.keyFile,
            QStringLiteral("--password-file=") + l.passwordFile,
            QStringLiteral("--chk-cancel=") + l.cancelFile,
            QStringLiteral("--files-from=") + l.listFile,
            QStringLiteral("%1@%2::zephane/%3").arg(l.restoreUser.toLower(), l.restoreServer, parent),
            l.restoreDestination};
}

QStringList localArguments(const DriverVornLaunch &l)
{
    // The multiple-computer folder follows the target of local backups too, dedup or not.
    QString target = l.target;
    if (l.appendFolder && !l.destinationFolder.isEmpty())
        target += l.destinationFolder + QLatin1Char('/');
    QStringList a{l.executable,
                  QStringLiteral("--o=") + l.outputFile,
                  QStringLiteral("--e=") + l.errorFile};
    // Without matching offline sign-in checksums the default-key option is left out.
    if (l.checksumsValid)
        a << QStringLiteral("--def-local=%1").arg(l.defaultKey ? 1 : 0);
    a << l.bandwidthArgument << QStringLiteral("--relative") << QStringLiteral("--no-versions")
      << QStringLiteral("--encode") << QStringLiteral("--enc-opt") << QStringLiteral("--add-progress")
      << QStringLiteral("--xml-output") << QStringLiteral("--portable")
      << QStringLiteral("--portable-dest=") + l.destinationFolder + QLatin1Char('/')
      << QStringLiteral("--temp=") + l.tempFolder << l.portArgument << QStringLiteral("--pvt-key=") + l.keyFile
      << QStringLiteral("--password-file=") + l.passwordFile << QStringLiteral("--chk-cancel=") + l.cancelFile
      << QStringLiteral("--files-from=") + l.listFile << QStringLiteral("/") << target;
    // A local backup never goes through a proxy.
    a.removeIf([](const QString &element) { return element.startsWith(QLatin1String("--proxy=")); });
    return a;
}

QStringList onlineArguments(const DriverVornLaunch &l)
{
    QString target = l.target + QLatin1Char('/');
    if (l.appendFolder && !l.dedup && !l.destinationFolder.isEmpty())
        target += l.destinationFolder + QLatin1Char('/');
    QStringList a{l.executable,
                  QStringLiteral("--o=") + l.outputFile,
                  QStringLiteral("--e=") + l.errorFile,
                  QStringLiteral("--relative"),
                  QStringLiteral("--add-progress"),
                  QStringLiteral("--xml-output")};
    if (l.encodedMarker)
        a << QStringLiteral("--encode");
    a << QStringLiteral("--timeout=900") << QStringLiteral("--temp=") + l.tempFolder << l.portArgument
      << l.bandwidthArgument << l.proxyArgument;
    if (!l.defaultKey)
        a << QStringLiteral("--pvt-key=") + l.keyFile;
    // The password reaches the engine in the profile user's owner-only file, never in the engine's
    // environment, when the job has one.
    if (!l.passwordFile.isEmpty())
        a << QStringLiteral("--password-file=") + l.passwordFile;
    a << QStringLiteral("--chk-cancel=") + l.cancelFile << QStringLiteral("--files-from=") + l.listFile
      << QStringLiteral("/") << target;
    if (l.dedup) {
        if (l.seekId)
            a << QStringLiteral("--seekid");
        a << QStringLiteral("--nick-name=") + l.nickName << QStringLiteral("--device-id=") + l.deviceId;
    }
    return a;
}

} // namespace

QStringList arguments(const DriverVornLaunch &launch)
{
    QStringList all;
    switch (launch.kind) {
    case DriverVornLaunch::Kind::Restore:
        all = restoreArguments(launch);
        break;
    case DriverVornLaunch::Kind::LocalBackup:
        all = localArguments(launch);
        break;
    case DriverVornLaunch::Kind::OnlineBackup:
        all = onlineArguments(launch);
        break;
    }
    // An option left unset (no bandwidth file yet) is no element: the engine would take "" for a path.
    all.removeAll(QString());
    return all;
}

QString traceLine(const QStringList &arguments)
{
    QStringList shown;
    for (const QString &element : arguments) {
        if (element.startsWith(QLatin1String("--pvt-key=")) || element.startsWith(QLatin1String("--password-file=")))
            continue;
        // "--proxy=user:password@host:port": the credentials never reach a trace.
        if (element.startsWith(QLatin1String("--proxy=")) && element.contains(QLatin1Char('@')))
            shown << QStringLiteral("--proxy=****@") + element.section(QLatin1Char('@'), -1);
        else
            shown << element;
    }
    return shown.join(QLatin1Char(' '));
}

QMap<QString, QString> environment(bool storageService, const QString &password)
{
    return {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
            {QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
            {storageService ? QStringLiteral("VORN_PASSWORD") : QStringLiteral("RSYNC_PASSWORD"), password}};
}

} // namespace DriverVornCommandLine
