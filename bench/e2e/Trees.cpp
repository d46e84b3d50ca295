#include "bench/e2e/Trees.h"

#include <QDir>
#include <QFile>

#include <cstdint>

namespace {

// splitmix64: fast, and good enough to make contents that do not compress or repeat.
std::uint64_t nextRandom(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

qint64 between(std::uint64_t &state, qint64 low, qint64 high)
{
    return high <= low ? low : low + qint64(nextRandom(state) % std::uint64_t(high - low + 1));
}

bool writeRandomFile(const QString &path, qint64 size, std::uint64_t seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    std::uint64_t state = seed;
    for (qint64 left = size; left > 0;) {
        const qint64 now = qMin<qint64>(left, block.size());
        auto *words = reinterpret_cast<std::uint64_t *>(block.data());
        for (qint64 i = 0; i < (now + 7) / 8; ++i)
            words[i] = nextRandom(state);
        if (file.write(block.constData(), now) != now)
            return false;
        left -= now;
    }
    return true;
}

} // namespace

TreeShape mixedTree(bool quick)
{
    // One file in 64 large at 1.05 MB on average and the rest at 4.5 KB: about 400 MB in all.
    TreeShape shape{
        QStringLiteral("mixed"), quick ? 400 : 20000, 64, 100 * 1024, 2 * 1024 * 1024, 1024, 8 * 1024, 100};
    return shape;
}

TreeShape smallFilesTree(bool quick)
{
    return {QStringLiteral("small"), quick ? 2000 : 100000, 0, 0, 0, 1024, 6 * 1024, 200};
}

TreeShape foldersTree(bool quick)
{
    TreeShape shape{QStringLiteral("folders"), quick ? 1000 : 20000, 2, 20 * 1000, 100 * 1000, 1024, 8 * 1024, 0};
    shape.emptyEvery = 25;
    shape.folders = quick ? 130 : 2600;
    return shape;
}

TreeShape largeFileTree(qint64 bytes)
{
    return {QStringLiteral("large"), 1, 1, bytes, bytes, 0, 0, 1};
}

TreeShape millionTree(bool quick)
{
    TreeShape shape = smallFilesTree(quick);
    shape.name = QStringLiteral("million");
    shape.files = quick ? 20000 : 1000000;
    return shape;
}

namespace {
// Folder k of a deep tree: the child of folder (k - 1) / 3, so eight levels hold 3,280 folders.
QString nestedFolder(int k)
{
    QString path;
    for (; k > 0; k = (k - 1) / 3)
        path.prepend(QStringLiteral("/n%1").arg(k));
    return path;
}
} // namespace

TreeSummary writeTree(const TreeShape &shape, const QString &folder)
{
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        return {};
    TreeSummary summary;
    std::uint64_t sizes = 0x5eed0000ULL + std::uint64_t(shape.files);
    for (int i = 0; i < shape.files; ++i) {
        QString directory;
        if (shape.folders > 0) {
            // Round the folders, so every one holds files and none is left empty.
            const int k = i % shape.folders;
            directory = folder + nestedFolder(k);
            if (i < shape.folders && !QDir().mkpath(directory))
                return {};
        } else {
            const int bucket = i / shape.filesPerFolder;
            directory = QStringLiteral("%1/d%2/e%3")
                            .arg(folder)
                            .arg(bucket / 20, 3, 10, QLatin1Char('0'))
                            .arg(bucket % 20);
            if (i % shape.filesPerFolder == 0 && !QDir().mkpath(directory))
                return {};
        }
        const bool large = shape.largeEvery > 0 && i % shape.largeEvery == 0;
        const bool empty = shape.emptyEvery > 0 && i % shape.emptyEvery == 1;
        const qint64 size = empty ? 0
                            : large ? between(sizes, shape.largeMin, shape.largeMax)
                                    : between(sizes, shape.smallMin, shape.smallMax);
        const QString path = QStringLiteral("%1/f%2.%3").arg(directory).arg(i).arg(large ? "bin" : "txt");
        if (!writeRandomFile(path, size, std::uint64_t(i) * 7919 + 1))
            return {};
        summary.paths << path;
        summary.bytes += size;
        ++summary.files;
    }
    return summary;
}

bool changeFiles(const TreeSummary &tree, int count, int round)
{
    if (tree.paths.isEmpty())
        return false;
    const qsizetype step = qMax<qsizetype>(1, tree.paths.size() / count);
    for (int n = 0; n < count; ++n) {
        QFile file(tree.paths.at((n * step + round * 7 + 1) % tree.paths.size()));
        if (!file.open(QIODevice::Append))
            return false;
        if (file.write(QStringLiteral("change %1 of round %2\n").arg(n).arg(round).toUtf8()) < 0)
            return false;
    }
    return true;
}
