#include "common/utility/Node.h"

void Node::SetData(const QString &text)
{
    mData.SetCString(text.toUtf8().constData());
    mData.SetLength();
}

QString Node::Data() const
{
    return QString::fromUtf8(mData.CString());
}

int Node::Compare(QByteArrayView, int) const
{
    return 0;
}

std::shared_ptr<Node> Node::copyWithZone() const
{
    std::shared_ptr<Node> copy = makeEmpty();
    copy->SetData(Data());
    copy->SetParent(mParent);
    copy->SetLChild(mLChild);
    copy->SetRChild(mRChild);
    return copy;
}

int Node::TreeLookUp(const Node *start, QByteArrayView path, int index)
{
    const Node *node = start;
    int c = 0;
    while (node) {
        c = node->Compare(path, index);
        if (c == 0)
            return 0;
        node = c < 0 ? node->LChild().get() : node->RChild().get();
    }
    return c;
}
