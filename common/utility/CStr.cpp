#include "common/utility/CStr.h"

#include "common/platform/ZPException.h"

#include <cstring>

void CStr::SetCString(const char *bytes)
{
    mIsSet = bytes != nullptr;
    mBytes = bytes ? QByteArray(bytes, qsizetype(std::strlen(bytes))) : QByteArray();
    mLength = bytes ? qint32(mBytes.size()) : -1;
}

void CStr::SetLength()
{
    mLength = mIsSet ? qint32(mBytes.size()) : -1;
}

char16_t CStr::characterAtIndex(quint32 index) const
{
    // A length of -1 reads as the largest unsigned value, as before any string was set;
    // the stored bytes still bound the read.
    const auto limit = static_cast<quint32>(mLength);
    if (index >= limit || qsizetype(index) >= mBytes.size())
        throw ZPException(QStringLiteral("Indexoutofbound"), QStringLiteral("Index out of bound"));
    return static_cast<char16_t>(static_cast<qint16>(static_cast<signed char>(mBytes.at(qsizetype(index)))));
}
