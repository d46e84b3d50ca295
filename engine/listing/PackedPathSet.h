#pragma once

#include <QSet>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

// Paths held until the next tick of an updater, each once. A fast backup hands over tens of
// thousands of them between two ticks; kept as separate strings they lie scattered among the
// short-lived allocations of the output parsing, and the process keeps that memory long after
// they are gone. Here their characters are copied into large blocks that are freed whole.
class PackedPathSet {
public:
    // Characters per block; a longer path has a block of its own.
    static constexpr qsizetype kBlockChars = 64 * 1024;

    // Adds a copy of the path; false when it is empty or already held.
    bool insert(QStringView path);
    // Adds every path of `other` and empties it.
    void takeFrom(PackedPathSet &other);
    void clear();

    bool isEmpty() const { return mOrder.empty(); }
    qsizetype size() const { return qsizetype(mOrder.size()); }
    // What the set holds in memory: its blocks, its order and its index.
    qsizetype bytes() const;
    // The paths, in the order they came, `count` of them from `first`.
    QStringList slice(qsizetype first, qsizetype count) const;
    // Every path, in the order they came.
    const std::vector<QStringView> &paths() const { return mOrder; }

private:
    struct Block {
        std::unique_ptr<QChar[]> chars;
        qsizetype capacity = 0;
        qsizetype used = 0;
    };
    std::vector<Block> mBlocks;
    std::vector<QStringView> mOrder;
    QSet<QStringView> mHeld;
};
