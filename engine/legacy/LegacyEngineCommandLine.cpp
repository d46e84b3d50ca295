#include "engine/legacy/LegacyEngineCommandLine.h"

#include <QDir>
#include <QFileInfo>

int LegacyEngineCommandLine::outputNumber(const QString &listPath)
{
    if (listPath.isEmpty())
        return 0;
    const QChar last = listPath.back();
    return last.isDigit() ? last.digitValue() : 0;
}

QString LegacyEngineCommandLine::maskedProxy(const QString &argument)
{
    static const QString prefix = QStringLiteral("--proxy=");
    if (!argument.startsWith(prefix))
        return argument;
    const qsizetype at = argument.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return argument;
    return prefix + QStringLiteral("***") + argument.mid(at);
}

LegacyEngineCommand LegacyEngineCommandLine::build(const LegacyEngineRun &run)
{
    LegacyEngineCommand command;
    command.outputNumber = outputNumber(run.listPath);
    const QString folder = QFileInfo(run.slotFile).path();
    command.outputFile = QStringLiteral("%1/OutData_%2.txt").arg(folder).arg(command.outputNumber);
    command.errorFile = QStringLiteral("%1/ErrorData_%2.txt").arg(folder).arg(command.outputNumber);

    const QString out = QStringLiteral("--o=") + command.outputFile;
    const QString err = QStringLiteral("--e=") + command.errorFile;
    const QString bw = QStringLiteral("--bw-file=") + run.throttleFile;
    const QString proxy = run.proxyArgument.isEmpty() ? QStringLiteral("--proxy=") : run.proxyArgument;
    const QString deflocal = QStringLiteral("--def-local=%1").arg(run.defaultKey ? 1 : 0);
    const QString temp = QStringLiteral("--temp=") + run.tempPath;
    const QString key = QStringLiteral("--pvt-key=") + run.keyFile;
    const QString pwd = QStringLiteral("--password-file=") + run.passwordFile;
    const QString cancel = QStringLiteral("--chk-cancel=") + run.cancelFile;
    const QString files = QStringLiteral("--files-from=") + run.slotFile;
    const QString user = run.user.toLower();
    const QString account = user + QLatin1Char('@') + run.server;
    const QString timeout = QStringLiteral("--timeout=900");

    QStringList a{run.executable};
    if (!run.restore) {
        const QString dest = run.smallFileBatch ? run.tempDestinationPath : run.destinationPath;
        QString target;
        if (run.smallFileBatch)
            target = account + QStringLiteral("::home") + run.tempDestinationPath;
        else if (run.dedup && !run.local)
            target = account + QStringLiteral("::home");
        else
            target = account + QStringLiteral("::home") + run.destinationPath;
        if (!run.local) {
            const QString relflag = run.relativeBackup ? QStringLiteral("--no-relative") : QStringLiteral("--relative");
            const QString root = run.relativeOperation ? run.sourceFolder : QStringLiteral("/");
            a << out << err << bw << proxy << relflag << QStringLiteral("--add-progress")
              << QStringLiteral("--xml-output") << QStringLiteral("--encode") << timeout << temp << run.portArgument
              << key << pwd << cancel << files << root << target;
            if (run.dedup) {
                if (run.seekId)
                    a << QStringLiteral("--seekid");
                a << QStringLiteral("--nick-name=") + run.backupDestinationpath
                  << QStringLiteral("--device-id=") + run.deviceId;
            }
        } else {
            a << out << err << bw << proxy << deflocal << QStringLiteral("--relative") << QStringLiteral("--no-versions")
              << QStringLiteral("--encode") << QStringLiteral("--enc-opt") << QStringLiteral("--add-progress")
              << QStringLiteral("--xml-output") << QStringLiteral("--portable")
              << QStringLiteral("--portable-dest=%1/").arg(dest) << temp << run.portArgument << key << pwd;
            if (!run.dedup)
                a << cancel;
            a << files << QStringLiteral("/") << target;
        }
    } else {
        const bool marker = run.restoreHeader.isNull() || run.restoreHeader == kRestoreMarker;
        const QString restoreFolder = marker ? QStringLiteral("/") : run.restoreHeader;
        const QString rrel = run.restoreHeader == kRestoreMarker ? QStringLiteral("--no-relative")
                                                                 : QStringLiteral("--relative");
        const QString nickTarget = QStringLiteral("%1/%2/").arg(run.sourceFolder, run.onlineNickName);
        if (!run.local && !run.dedup) {
            a << out << err << rrel << QStringLiteral("--type") << QStringLiteral("--add-progress")
              << QStringLiteral("--xml-output") << QStringLiteral("--encode") << temp << run.portArgument << timeout
              << proxy << key << pwd << cancel << files << account + QStringLiteral("::home/") + restoreFolder
              << run.sourceFolder;
        } else if (!run.local) {
            a << QStringLiteral("--xml-output") << out << err << run.portArgument << QStringLiteral("--add-progress")
              << QStringLiteral("--encode") << key << pwd;
            if (run.trash)
                a << QStringLiteral("--trash");
            a << temp << QStringLiteral("--device-id=") + run.onlineDeviceId << QStringLiteral("--type") << cancel
              << files << account + QStringLiteral("::home/") + restoreFolder << nickTarget;
        } else {
            // Without a start-up disk name the destination is already the device folder's full path.
            const QString localdest =
                (run.startupDiskName.isEmpty() ? QString() : QStringLiteral("/Volumes/") + run.startupDiskName) +
                (run.smallFileBatch ? run.tempDestinationPath : run.destinationPath);
            a << out << err << rrel << deflocal << QStringLiteral("--encode") << QStringLiteral("--enc-opt")
              << QStringLiteral("--mask-name") << QStringLiteral("--portable")
              << QStringLiteral("--portable-dest=%1/").arg(localdest) << QStringLiteral("--add-progress")
              << QStringLiteral("--xml-output") << temp << run.portArgument << timeout << proxy << key << pwd << cancel
              << files << account + QStringLiteral("::home") + localdest + restoreFolder
              << (run.dedup ? nickTarget : run.sourceFolder);
        }
    }
    finish(run, a, command);
    return command;
}

void LegacyEngineCommandLine::finish(const LegacyEngineRun &run, QStringList &a, LegacyEngineCommand &command)
{
    // A local job whose key checksums do not match runs without the default-key flag.
    if (run.local && !run.checksumsValid)
        a.removeAll(QStringLiteral("--def-local=%1").arg(run.defaultKey ? 1 : 0));
    a.removeAll(QStringLiteral("--proxy="));
    command.arguments = a;
    const QString key = QStringLiteral("--pvt-key=") + run.keyFile;
    const QString pwd = QStringLiteral("--password-file=") + run.passwordFile;
    QStringList shown;
    for (const QString &element : a)
        if (element != key && element != pwd)
            shown << maskedProxy(element);
    command.traceLine = shown.join(QLatin1Char(' '));
}

LegacyEngineCommand LegacyEngineCommandLine::relaunch(const LegacyEngineRun &run, int outputNumber)
{
    LegacyEngineCommand command;
    command.outputNumber = outputNumber;
    const QString folder = QFileInfo(run.slotFile).path();
    command.outputFile = QStringLiteral("%1/OutData_%2.txt").arg(folder).arg(outputNumber);
    command.errorFile = QStringLiteral("%1/ErrorData_%2.txt").arg(folder).arg(outputNumber);
    const QString O = QStringLiteral("--o=") + command.outputFile;
    const QString Q = QStringLiteral("--e=") + command.errorFile;
    const QString F = QStringLiteral("--files-from=") + run.slotFile;
    const QString D = QStringLiteral("--def-local=%1").arg(run.defaultKey ? 1 : 0);
    const QString K = QStringLiteral("--pvt-key=") + run.keyFile;
    const QString W = QStringLiteral("--password-file=") + run.passwordFile;
    const QString B = QStringLiteral("--bw-file=") + run.throttleFile;
    const QString T = QStringLiteral("--temp=") + run.tempPath;
    const QString C = QStringLiteral("--chk-cancel=") + run.cancelFile;
    const QString P = run.portArgument;
    const QString Y = run.proxyArgument.isEmpty() ? QStringLiteral("--proxy=") : run.proxyArgument;
    const QString U = run.user.toLower() + QLatin1Char('@') + run.server + QStringLiteral("::home");
    const QString timeout = QStringLiteral("--timeout=900");
    QStringList a{run.executable};
    if (!run.restore) {
        const QString S = run.relativeOperation ? run.sourceFolder : QStringLiteral("/");
        QString Z;
        if (run.smallFileBatch)
            Z = U + run.tempDestinationPath;
        else if (run.dedup && !run.local)
            Z = U;
        else
            Z = U + run.destinationPath;
        if (!run.local) {
            a << O << Q << QStringLiteral("--relative") << QStringLiteral("--add-progress")
              << QStringLiteral("--xml-output") << QStringLiteral("--encode") << timeout << P << B << Y << K << W << C
              << T << F << S << Z;
            if (run.dedup) {
                if (run.seekId)
                    a << QStringLiteral("--seekid");
                a << QStringLiteral("--nick-name=") + run.backupDestinationpath
                  << QStringLiteral("--device-id=") + run.deviceId;
            }
        } else {
            const QString PD = run.smallFileBatch ? run.tempDestinationPath : run.destinationPath;
            a << O << Q << D << QStringLiteral("--encode") << QStringLiteral("--relative")
              << QStringLiteral("--no-versions") << QStringLiteral("--portable") << QStringLiteral("--enc-opt")
              << QStringLiteral("--portable-dest=%1/").arg(PD) << QStringLiteral("--add-progress")
              << QStringLiteral("--xml-output") << timeout << P << B << Y << K << W;
            if (!run.dedup)
                a << C;
            a << T << F << S << Z;
        }
    } else {
        const bool marker = run.restoreHeader.isNull() || run.restoreHeader == kRestoreMarker;
        const QString G = marker ? QStringLiteral("/") : run.restoreHeader;
        const QString R = run.restoreHeader == kRestoreMarker ? QStringLiteral("--no-relative")
                                                              : QStringLiteral("--relative");
        const QString N = QStringLiteral("%1/%2/").arg(run.sourceFolder, run.onlineNickName);
        if (!run.local && !run.dedup) {
            a << O << Q << R << QStringLiteral("--add-progress") << QStringLiteral("--type")
              << QStringLiteral("--xml-output") << QStringLiteral("--encode") << T << P << timeout << Y << K << W << C
              << F << U + QLatin1Char('/') + G << run.sourceFolder;
        } else if (!run.local) {
            a << QStringLiteral("--xml-output") << O << Q << P << QStringLiteral("--add-progress")
              << QStringLiteral("--encode") << K << W;
            if (run.dedupTrashRestore)
                a << QStringLiteral("--trash");
            a << T << QStringLiteral("--device-id=") + run.onlineDeviceId << QStringLiteral("--type") << C << F
              << U + QLatin1Char('/') + G << N;
        } else {
            const QString V = run.smallFileBatch
                                  ? QStringLiteral("/Volumes/") + run.startupDiskName + run.tempDestinationPath
                                  : run.destinationPath;
            a << O << Q << R << D;
            if (run.dedup && run.searchRestore)
                a << QStringLiteral("--trash");
            a << QStringLiteral("--encode") << QStringLiteral("--enc-opt") << QStringLiteral("--mask-name")
              << QStringLiteral("--portable") << QStringLiteral("--portable-dest=%1/").arg(V)
              << QStringLiteral("--add-progress") << QStringLiteral("--xml-output") << T << P << timeout << Y << K << W
              << C << F << U + V + G << (run.dedup ? N : run.sourceFolder);
        }
    }
    finish(run, a, command);
    return command;
}
