#include "standins/qvornutil/QvornArguments.h"

#include "standins/qvornutil/QvornTarget.h"

#include <QFile>

#include <functional>
#include <map>

QStringList QvornArguments::expand(const QStringList &arguments, QString *error)
{
    static const QLatin1String prefix("--utf8-cmd=");
    QStringList expanded;
    for (const QString &argument : arguments) {
        if (!argument.startsWith(prefix)) {
            expanded.append(argument);
            continue;
        }
        QFile file(argument.mid(prefix.size()));
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("failed to open command file %1: %2")
                             .arg(file.fileName(), file.errorString());
            return {};
        }
        for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (!line.isEmpty())
                expanded.append(line);
        }
    }
    return expanded;
}

QvornArguments QvornArguments::parse(const QStringList &arguments)
{
    QvornArguments a;
    const std::map<QString, QString *> texts{
        {QStringLiteral("--rowid"), &a.rowId},
        {QStringLiteral("--user"), &a.user},
        {QStringLiteral("--files-from"), &a.filesFrom},
        {QStringLiteral("--o"), &a.outputFile},
        {QStringLiteral("--e"), &a.errorFile},
        {QStringLiteral("--errlog-from"), &a.errorLogFile},
        {QStringLiteral("--bw-file"), &a.bandwidthFile},
        {QStringLiteral("--pvt-key"), &a.privateKeyFile},
        {QStringLiteral("--password-file"), &a.passwordFile},
        {QStringLiteral("--temp"), &a.tempDir},
        {QStringLiteral("--portable-dest"), &a.portableDestination},
        {QStringLiteral("--chk-cancel"), &a.cancelFile},
        {QStringLiteral("--nick-name"), &a.nickName},
        {QStringLiteral("--device-id"), &a.deviceId},
        {QStringLiteral("--uid"), &a.uid},
        {QStringLiteral("--proxy"), &a.proxy},
        {QStringLiteral("--snapshot-edate"), &a.snapshotEndDate},
        {QStringLiteral("--snapshot-sdate"), &a.snapshotStartDate},
        {QStringLiteral("--server-root"), &a.serverRoot},
        {QStringLiteral("--file-index64"), &a.fileIndex},
        {QStringLiteral("--string-encode"), &a.stringEncode},
        {QStringLiteral("--out-file"), &a.outFile},
    };
    const std::map<QString, int *> numbers{
        {QStringLiteral("--limit"), &a.limit},
        {QStringLiteral("--timeout"), &a.timeoutSeconds},
        {QStringLiteral("--port"), &a.port},
        {QStringLiteral("--def-local"), &a.defLocal},
        {QStringLiteral("--search-criteria"), &a.searchCriteria},
        {QStringLiteral("--prv-versions"), &a.previousVersions},
        {QStringLiteral("--fld-rowid"), &a.folderRowId},
    };
    const std::map<QString, bool *> flags{
        {QStringLiteral("--dedup-search"), &a.dedupSearch},
        {QStringLiteral("--dedup-search2"), &a.dedupRepository},
        {QStringLiteral("--dedup-search3"), &a.dedupWholeAccount},
        {QStringLiteral("--fileindex-last"), &a.fileIndexLast},
        {QStringLiteral("--delete-items"), &a.deleteItems},
        {QStringLiteral("--empty-trash"), &a.emptyTrash},
        {QStringLiteral("--deletefrom-trash"), &a.deleteFromTrash},
        {QStringLiteral("--get-quota"), &a.getQuota},
        {QStringLiteral("--quota-fromfile"), &a.quotaFromFile},
        {QStringLiteral("--properties"), &a.properties},
        {QStringLiteral("--get-size"), &a.getSize},
        {QStringLiteral("--folder-size"), &a.folderSize},
        {QStringLiteral("--version-info"), &a.versionInfo},
        {QStringLiteral("--db-type"), &a.dbType},
        {QStringLiteral("--trf-uprate"), &a.trfUpRate},
        {QStringLiteral("--trf-downrate"), &a.trfDownRate},
        {QStringLiteral("--nick-update"), &a.nickUpdate},
        {QStringLiteral("--list-device"), &a.listDevice},
        {QStringLiteral("--create-bucket"), &a.createBucket},
        {QStringLiteral("--link-bucket"), &a.linkBucket},
        {QStringLiteral("--rename2"), &a.rename},
        {QStringLiteral("--moveto-original"), &a.moveToOriginal},
        {QStringLiteral("--drovikdb-recreate"), &a.drovikdbRecreate},
        {QStringLiteral("--relative"), &a.relative},
        {QStringLiteral("--no-relative"), &a.noRelative},
        {QStringLiteral("--add-progress"), &a.addProgress},
        {QStringLiteral("--trash"), &a.trash},
        {QStringLiteral("--xml-output"), &a.xmlOutput},
        {QStringLiteral("--encode"), &a.encode},
        {QStringLiteral("--no-versions"), &a.noVersions},
        {QStringLiteral("--enc-opt"), &a.encryptedFileOption},
        {QStringLiteral("--portable"), &a.portable},
        {QStringLiteral("--type"), &a.type},
        {QStringLiteral("--seekid"), &a.seekId},
        {QStringLiteral("--mask-name"), &a.maskName},
        {QStringLiteral("--create-link"), &a.createLink},
        {QStringLiteral("--dedup-check"), &a.dedupCheck},
        {QStringLiteral("--mdt-check"), &a.mdtCheck},
        {QStringLiteral("-v"), &a.verbose},
        {QStringLiteral("-n"), &a.dryRun},
        {QStringLiteral("-j"), &a.sizeRunA},
        {QStringLiteral("-J"), &a.sizeRunB},
        {QStringLiteral("-r"), &a.recursive},
        {QStringLiteral("--backup-log"), &a.backupLog},
        {QStringLiteral("--thumbnail"), &a.thumbnail},
        {QStringLiteral("--search"), &a.search},
        {QStringLiteral("--search3"), &a.search},
        {QStringLiteral("--snap-shot2"), &a.snapshot},
        {QStringLiteral("--file"), &a.filesOnly},
        {QStringLiteral("--case"), &a.caseSensitive},
        {QStringLiteral("--all"), &a.all},
        {QStringLiteral("--auth-list"), &a.authList},
        {QStringLiteral("--auth-list2"), &a.authList2},
        {QStringLiteral("--create-chk"), &a.createChecksum},
        {QStringLiteral("--no-checksum"), &a.noChecksum},
        {QStringLiteral("--app-index64"), &a.appIndex},
    };
    // Options of the rsync-style engine the client may pass; they change nothing but the rsync front.
    static const QStringList ignoredFlags{QStringLiteral("--progress"), QStringLiteral("--inplace"),
                                          QStringLiteral("--attrib-ornt2"), QStringLiteral("-t"),
                                          QStringLiteral("--compress"), QStringLiteral("-z")};
    static const QStringList ignoredValues{QStringLiteral("--bwlimit"), QStringLiteral("--block-size"),
                                           QStringLiteral("--os"), QStringLiteral("--location"),
                                           QStringLiteral("--app-id"), QStringLiteral("--bucket-type")};

    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            a.positionals.append(argument);
            continue;
        }
        const qsizetype eq = argument.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? argument : argument.left(eq);
        const QString value = eq < 0 ? QString() : argument.mid(eq + 1);
        if (eq < 0 && flags.count(name)) {
            *flags.at(name) = true;
        } else if (eq >= 0 && texts.count(name)) {
            *texts.at(name) = value;
        } else if (eq >= 0 && numbers.count(name)) {
            bool ok = false;
            const int number = value.toInt(&ok);
            if (!ok || number < 0) {
                a.error = QStringLiteral("invalid value for %1: \"%2\"").arg(name, value);
                return a;
            }
            *numbers.at(name) = number;
        } else if (name == QLatin1String("--size-limit") || name == QLatin1String("--lower-limit")) {
            bool ok = false;
            const qint64 number = value.toLongLong(&ok);
            if (!ok || number < 0) {
                a.error = QStringLiteral("invalid value for %1: \"%2\"").arg(name, value);
                return a;
            }
            if (name == QLatin1String("--size-limit"))
                a.sizeLimit = number;
        } else if ((eq < 0 && ignoredFlags.contains(name)) || (eq >= 0 && ignoredValues.contains(name))) {
            a.rsyncOptions.append(argument);
        } else {
            a.error = QStringLiteral("unknown option %1").arg(argument);
            return a;
        }
    }
    // Encoding a secret needs neither the network nor a list.
    if (!a.stringEncode.isEmpty()) {
        if (a.outFile.isEmpty())
            a.error = QStringLiteral("--out-file is required");
        return a;
    }
    // A re-index reads the device only.
    if (a.drovikdbRecreate) {
        if (a.portableDestination.isEmpty())
            a.error = QStringLiteral("--portable-dest is required");
        return a;
    }
    // A checksum run reads local files only.
    if (a.createChecksum) {
        if (a.filesFrom.isEmpty())
            a.error = QStringLiteral("--files-from is required");
        return a;
    }
    // A local device is reached without the network.
    if (a.port < 0 && !a.portable) {
        a.error = QStringLiteral("--port is required");
        return a;
    }
    a.dedupSearch = a.dedupSearch || a.dedupRepository || a.dedupWholeAccount;
    if (a.fileIndexLast)
        return a;
    // The account queries read no list either: one remote place, the account or an item of it.
    if (a.isAccountQuery()) {
        if (a.positionals.size() != 1 || !QvornTarget::isRemote(a.positionals.at(0)))
            a.error = QStringLiteral("this run takes exactly one remote place");
        else if (a.folderSize && (!a.snapshot || a.snapshotEndDate.isEmpty()))
            a.error = QStringLiteral("--folder-size needs --snap-shot2 and --snapshot-edate");
        return a;
    }
    // The dry run lists one place of an rsync daemon and reads no list.
    if (a.dryRun) {
        if (a.positionals.size() != 1 || !QvornTarget::isRemote(a.positionals.at(0)))
            a.error = QStringLiteral("a dry run takes exactly one remote place");
        return a;
    }
    // A search or a folder listing reads no list: it names only the remote place it lists.
    if (a.isSearch() || a.isFolderListing()) {
        if (a.positionals.size() != 1 || !QvornTarget::isRemote(a.positionals.at(0)))
            a.error = QStringLiteral("a search or listing takes exactly one remote place");
        else if (a.snapshot && a.snapshotEndDate.isEmpty())
            a.error = QStringLiteral("--snap-shot2 needs --snapshot-edate");
        return a;
    }
    if (a.filesFrom.isEmpty()) {
        a.error = QStringLiteral("--files-from is required");
        return a;
    }
    // Delete, rename and put-back runs name only the account they change.
    if (a.isDelete() || a.rename || a.moveToOriginal) {
        if (a.positionals.size() != 1 || !QvornTarget::isRemote(a.positionals.at(0)))
            a.error = QStringLiteral("this run takes exactly one remote place");
        return a;
    }
    // The check runs name only the account they ask; an empty place (no proxy) is no place.
    if (a.dedupCheck || a.mdtCheck) {
        a.positionals.removeAll(QString());
        if (a.positionals.size() != 1 || !QvornTarget::isRemote(a.positionals.at(0)))
            a.error = QStringLiteral("this check takes exactly one remote place");
        return a;
    }
    // A link run names only the account it links in.
    if (a.createLink) {
        if (a.positionals.size() != 1 || !QvornTarget::isRemote(a.positionals.at(0)))
            a.error = QStringLiteral("--create-link takes exactly one remote destination");
        return a;
    }
    if (a.positionals.size() != 2) {
        a.error =
            QStringLiteral("expected a source and a destination, got %1 places").arg(a.positionals.size());
        return a;
    }
    if (QvornTarget::isRemote(a.positionals.at(0)) == QvornTarget::isRemote(a.positionals.at(1)))
        a.error = QStringLiteral("exactly one of source and destination must be remote");
    return a;
}
