#include "common/vorn/SearchDeviceWalk.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QVariantMap>

QString SearchDeviceWalk::recordName(const QString &relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("/");
    QString name = QLatin1Char('/') + parts.first();
    if (parts.size() > 2)
        name += QLatin1Char('/') + parts.mid(2).join(QLatin1Char('/'));
    return name;
}

bool SearchDeviceWalk::walk(const QString &folder, const Sink &sink, QString *error, const QString &namesBelow)
{
    const QFileInfo root(folder);
    if (!root.isDir() || root.isSymLink() || !root.isReadable()) {
        if (error)
            *error = QStringLiteral("The device folder %1 cannot be read").arg(folder);
        return false;
    }
    const QDir base(namesBelow.isEmpty() ? folder : namesBelow);
    QVariantList waiting;
    bool wanted = true;
    // Links are listed as entries but never followed, so the walk stays inside the device.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (wanted && it.hasNext()) {
        it.next();
        waiting.append(QVariantMap{{QStringLiteral("FileName"), recordName(base.relativeFilePath(it.filePath()))}});
        if (waiting.size() < kBatch)
            continue;
        if (sink.stillWanted && !sink.stillWanted()) {
            wanted = false;
            if (sink.stopped)
                sink.stopped();
            break;
        }
        if (sink.deliver)
            sink.deliver(waiting);
        waiting.clear();
    }
    if (!waiting.isEmpty() && sink.deliver)
        sink.deliver(waiting);
    return true;
}
