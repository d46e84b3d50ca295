#include "common/network/QVLinkFrameReader.h"

#include <QtEndian>

bool QVLinkFrameReader::append(const QByteArray &bytes, QList<QByteArray> *bodies)
{
    if (mFailed)
        return false;
    mPending.append(bytes);
    while (mPending.size() >= 8) {
        const quint64 length = qFromLittleEndian<quint64>(mPending.constData());
        if (length > kMaxFrameBytes) {
            mFailed = true;
            mPending.clear();
            return false;
        }
        if (quint64(mPending.size() - 8) < length)
            break;
        bodies->append(mPending.mid(8, qsizetype(length)));
        mPending.remove(0, 8 + qsizetype(length));
    }
    return true;
}

void QVLinkFrameReader::reset()
{
    mPending.clear();
    mFailed = false;
}
