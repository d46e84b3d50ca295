#include "common/platform/MountTable.h"

#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>

namespace {

const QString kMountInfoKey = QStringLiteral("MountInfoFilePath");

// mountinfo writes blank, tab, new line and backslash in names as three octal digits.
QString unescape(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QFile::decodeName(out);
}

bool isUnder(const QString &path, const QString &mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

} // namespace

QString MountTable::mountInfoPath()
{
    const QString configured = StandardPath::standardize(ZPLocalizedString(kMountInfoKey));
    return configured.startsWith(QLatin1Char('/')) ? configured : QStringLiteral("/proc/self/mountinfo");
}

QList<MountTable::Mount> MountTable::mounts()
{
    QFile file(mountInfoPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

QList<MountTable::Mount> MountTable::parse(const QByteArray &text)
{
    QList<Mount> out;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const qsizetype separator = fields.indexOf("-");
        if (separator < 6 || separator + 2 >= fields.size())
            continue;
        const QList<QByteArray> device = fields.at(2).split(':');
        if (device.size() != 2)
            continue;
        Mount mount;
        mount.major = device.at(0).toUInt();
        mount.minor = device.at(1).toUInt();
        mount.root = unescape(fields.at(3));
        mount.mountPoint = unescape(fields.at(4));
        mount.options = QString::fromLatin1(fields.at(5));
        mount.fileSystemType = QString::fromLatin1(fields.at(separator + 1));
        mount.source = unescape(fields.at(separator + 2));
        if (!mount.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        out.removeIf([&mount](const Mount &m) { return m.mountPoint == mount.mountPoint; });
        out.append(mount);
    }
    return out;
}

std::optional<MountTable::Mount> MountTable::mountHolding(const QString &path, const QList<Mount> &mounts)
{
    const QString clean = StandardPath::standardize(path);
    std::optional<Mount> best;
    for (const Mount &mount : mounts) {
        if (isUnder(clean, mount.mountPoint) && (!best || mount.mountPoint.size() > best->mountPoint.size()))
            best = mount;
    }
    return best;
}

std::optional<MountTable::Mount> MountTable::mountAt(const QString &mountPoint, const QList<Mount> &mounts)
{
    const QString clean = StandardPath::standardize(mountPoint);
    for (const Mount &mount : mounts) {
        if (mount.mountPoint == clean)
            return mount;
    }
    return std::nullopt;
}

bool MountTable::isNetworkFileSystem(const Mount &mount)
{
    static const QStringList networkTypes = {
        QStringLiteral("nfs"),         QStringLiteral("nfs4"),
        QStringLiteral("cifs"),        QStringLiteral("smb3"),
        QStringLiteral("smbfs"),       QStringLiteral("afpfs"),
        QStringLiteral("ncpfs"),       QStringLiteral("davfs"),
        QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.sshfs"),
        QStringLiteral("sshfs"),       QStringLiteral("fuse.smbnetfs"),
        QStringLiteral("fuse.afpfs"),  QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),   QStringLiteral("fuse.glusterfs"),
        QStringLiteral("9p"),          QStringLiteral("afs"),
        QStringLiteral("lustre"),      QStringLiteral("fuse.rclone"),
    };
    return networkTypes.contains(mount.fileSystemType) || mount.source.startsWith(QLatin1String("//"));
}

bool MountTable::isBlockDevice(const Mount &mount)
{
    return mount.source.startsWith(QLatin1String("/dev/"));
}
