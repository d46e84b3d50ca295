#include "bench/e2e/TreeCheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

namespace {

QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    return files;
}

bool sameContent(const QString &a, const QString &b)
{
    QFile left(a);
    QFile right(b);
    if (!left.open(QIODevice::ReadOnly) || !right.open(QIODevice::ReadOnly) || left.size() != right.size())
        return false;
    constexpr qint64 kBlock = 1 << 20;
    while (!left.atEnd()) {
        const QByteArray x = left.read(kBlock);
        if (x.isEmpty() || x != right.read(kBlock))
            return false;
    }
    return true;
}

QString firstFew(const QStringList &paths)
{
    return paths.mid(0, 3).join(QStringLiteral(", ")) + (paths.size() > 3 ? QStringLiteral(", ...") : QString());
}

} // namespace

QString TreeCheck::summary() const
{
    QStringList parts;
    parts << QStringLiteral("%1 files compared").arg(compared);
    if (!missing.isEmpty())
        parts << QStringLiteral("%1 missing (%2)").arg(missing.size()).arg(firstFew(missing));
    if (!differing.isEmpty())
        parts << QStringLiteral("%1 with other contents (%2)").arg(differing.size()).arg(firstFew(differing));
    if (!extra.isEmpty())
        parts << QStringLiteral("%1 not in the original (%2)").arg(extra.size()).arg(firstFew(extra));
    return parts.join(QStringLiteral("; "));
}

TreeCheck compareTrees(const QString &original, const QString &restored)
{
    TreeCheck check;
    const QStringList originals = filesBelow(original);
    const QSet<QString> known(originals.cbegin(), originals.cend());
    for (const QString &relative : originals) {
        const QString copy = restored + QLatin1Char('/') + relative;
        if (!QFile::exists(copy))
            check.missing.append(relative);
        else if (!sameContent(original + QLatin1Char('/') + relative, copy))
            check.differing.append(relative);
        ++check.compared;
    }
    for (const QString &relative : filesBelow(restored))
        if (!known.contains(relative))
            check.extra.append(relative);
    return check;
}
