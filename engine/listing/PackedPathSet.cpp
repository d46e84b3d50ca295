#include "engine/listing/PackedPathSet.h"

#include <algorithm>

bool PackedPathSet::insert(QStringView path)
{
    if (path.isEmpty() || mHeld.contains(path))
        return false;
    if (mBlocks.empty() || mBlocks.back().capacity - mBlocks.back().used < path.size()) {
        Block block;
        block.capacity = std::max(kBlockChars, path.size());
        block.chars = std::make_unique_for_overwrite<QChar[]>(size_t(block.capacity));
        mBlocks.push_back(std::move(block));
    }
    Block &block = mBlocks.back();
    QChar *start = block.chars.get() + block.used;
    std::copy(path.begin(), path.end(), start);
    block.used += path.size();
    const QStringView copy(start, path.size());
    mOrder.push_back(copy);
    mHeld.insert(copy);
    return true;
}

qsizetype PackedPathSet::bytes() const
{
    qsizetype total = qsizetype(mOrder.capacity() * sizeof(QStringView));
    for (const Block &block : mBlocks)
        total += block.capacity * qsizetype(sizeof(QChar));
    // A hash node holds the view; its bucket, the node pointer and a byte of offset.
    return total + mHeld.capacity() * qsizetype(sizeof(QStringView) + sizeof(void *) + 1);
}

void PackedPathSet::takeFrom(PackedPathSet &other)
{
    if (isEmpty()) {
        std::swap(*this, other);
        return;
    }
    for (QStringView path : other.mOrder)
        insert(path);
    other.clear();
}

void PackedPathSet::clear()
{
    // Replaced rather than cleared: the containers' own storage goes too.
    *this = PackedPathSet();
}

QStringList PackedPathSet::slice(qsizetype first, qsizetype count) const
{
    QStringList paths;
    const qsizetype end = std::min(size(), first + count);
    if (first >= end)
        return paths;
    paths.reserve(end - first);
    for (qsizetype i = first; i < end; ++i)
        paths.append(mOrder[size_t(i)].toString());
    return paths;
}
