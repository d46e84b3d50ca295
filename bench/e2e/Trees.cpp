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
    return {QStringLiteral("small"), quick ? 2000 : 100000, 0, 0, 0, 1024, 6 * 1024, 40};
}

TreeShape homeTree(bool quick)
{
    TreeShape shape;
    shape.name = QStringLiteral("home");
    shape.files = quick ? 1000 : 20000;
    shape.home = true;
    return shape;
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
    TreeShape shape{QStringLiteral("large"), 1, 1, bytes, bytes, 0, 0, 1};
    shape.changeInMiddle = true;
    return shape;
}

TreeShape millionTree(bool quick)
{
    TreeShape shape = smallFilesTree(quick);
    shape.name = QStringLiteral("million");
    shape.files = quick ? 20000 : 1000000;
    return shape;
}

namespace {
// Folder k of a deep tree: the child of folder (k - 1) / `fanOut`, so with three eight levels
// hold 3,280 folders.
QString nestedFolder(int k, int fanOut = 3)
{
    QString path;
    for (; k > 0; k = (k - 1) / fanOut)
        path.prepend(QStringLiteral("/n%1").arg(k));
    return path;
}

// Writes one file of the tree and counts it in; false when it could not be written.
bool addFile(TreeSummary &summary, const QString &path, qint64 size, int index)
{
    if (!writeRandomFile(path, size, std::uint64_t(index) * 7919 + 1))
        return false;
    summary.paths << path;
    summary.bytes += size;
    ++summary.files;
    return true;
}

// A home folder: folders of 5 to 10 files, four sub-folders to a parent; a file in five empty,
// most of the rest of a few KB, fewer of up to 128 KiB, 1 MiB and 4 MiB, and three large ones.
TreeSummary writeHomeTree(const TreeShape &shape, const QString &folder)
{
    TreeSummary summary;
    std::uint64_t state = 0x40e0000ULL + std::uint64_t(shape.files);
    QString directory;
    int left = 0;
    for (int i = 0, k = 0; i < shape.files; ++i) {
        if (left == 0) {
            directory = folder + nestedFolder(k++, 4);
            left = int(between(state, 5, 10));
            if (!QDir().mkpath(directory))
                return {};
        }
        --left;
        const qint64 kind = between(state, 0, 999);
        const bool large = shape.files >= 4 && i % (shape.files / 4) == shape.files / 8;
        const qint64 size = large        ? between(state, 32 << 20, 64 << 20)
                            : kind < 200 ? 0
                            : kind < 860 ? between(state, 100, 16 * 1024)
                            : kind < 970 ? between(state, 16 * 1024, 128 * 1024)
                            : kind < 995 ? between(state, 128 * 1024, 1 << 20)
                                         : between(state, 1 << 20, 4 << 20);
        const QString path =
            QStringLiteral("%1/f%2.%3").arg(directory).arg(i).arg(size > (1 << 20) ? "bin" : "txt");
        if (!addFile(summary, path, size, i))
            return {};
    }
    return summary;
}
} // namespace

TreeSummary writeTree(const TreeShape &shape, const QString &folder)
{
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        return {};
    if (shape.home)
        return writeHomeTree(shape, folder);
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
        if (!addFile(summary, path, size, i))
            return {};
    }
    return summary;
}

bool changeFiles(const TreeShape &shape, const TreeSummary &tree, int count, int round)
{
    if (tree.paths.isEmpty())
        return false;
    if (shape.changeInMiddle) {
        QFile file(tree.paths.first());
        constexpr qint64 kChange = 1 << 20;
        QByteArray bytes(kChange, Qt::Uninitialized);
        std::uint64_t state = 0xc4a96eULL + std::uint64_t(round);
        auto *words = reinterpret_cast<std::uint64_t *>(bytes.data());
        for (qint64 i = 0; i < kChange / 8; ++i)
            words[i] = nextRandom(state);
        return file.open(QIODevice::ReadWrite) && file.seek(qMax<qint64>(0, file.size() / 2 - kChange / 2)) &&
               file.write(bytes) == kChange;
    }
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
