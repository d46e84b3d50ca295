#pragma once

#include "common/utility/CStr.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

// A binary tree node of the file-event filters; derived nodes give Compare its meaning.
class Node {
public:
    Node() = default;
    virtual ~Node() = default;
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    void SetParent(Node *parent) { mParent = parent; }
    Node *Parent() const { return mParent; }
    void SetLChild(std::shared_ptr<Node> child) { mLChild = std::move(child); }
    void SetRChild(std::shared_ptr<Node> child) { mRChild = std::move(child); }
    const std::shared_ptr<Node> &LChild() const { return mLChild; }
    const std::shared_ptr<Node> &RChild() const { return mRChild; }

    void SetData(const QString &text);
    QString Data() const;

    // The path is the event path's bytes, as the file-event filters see them.
    virtual int Compare(QByteArrayView path, int index) const;
    // A new node of the same class with the same data, parent and (shared) children.
    virtual std::shared_ptr<Node> copyWithZone() const;

    static int TreeLookUp(const Node *start, QByteArrayView path, int index);

protected:
    const CStr &DataBytes() const { return mData; }
    virtual std::shared_ptr<Node> makeEmpty() const { return std::make_shared<Node>(); }

private:
    Node *mParent = nullptr; // not owned
    std::shared_ptr<Node> mLChild;
    std::shared_ptr<Node> mRChild;
    CStr mData;
};
