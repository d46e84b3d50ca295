#pragma once

#include <QByteArray>

// An owned copy of a zero-terminated byte string, for the file-event filters.
class CStr {
public:
    void SetCString(const char *bytes);
    const char *CString() const { return mIsSet ? mBytes.constData() : nullptr; }
    qint32 length() const { return mLength; }
    void SetLength();
    // The byte at the index widened with its sign; throws ZPException "Indexoutofbound" past the end.
    char16_t characterAtIndex(quint32 index) const;

private:
    QByteArray mBytes;
    bool mIsSet = false;
    qint32 mLength = -1;
};
