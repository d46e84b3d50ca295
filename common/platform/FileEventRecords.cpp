#include "common/platform/FileEventRecords.h"

#include <cstring>

namespace FileEventRecords {

namespace {

template <typename T>
void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

void putArgument(QByteArray &out, uint16_t type, const QByteArray &text)
{
    // Texts longer than the length field can say are cut; paths never come near it.
    const QByteArray zeroEnded = text.left(0xFFFE) + '\0';
    put<uint16_t>(out, type);
    put<uint16_t>(out, uint16_t(zeroEnded.size()));
    out.append(zeroEnded);
}

} // namespace

QByteArray encode(int32_t type, int32_t pid, const QByteArray &path1, const QByteArray &path2,
                  const QByteArray &processName)
{
    QByteArray out;
    out.reserve(16 + path1.size() + path2.size() + processName.size());
    put<int32_t>(out, type);
    put<int32_t>(out, pid);
    if (!processName.isEmpty())
        putArgument(out, kArgProcessName, processName);
    if (!path1.isEmpty())
        putArgument(out, kArgPath, path1);
    if (!path2.isEmpty()) {
        // A rename from nowhere known (a move into an inotify-watched tree) still keeps its new path
        // second: an empty first path stands in.
        if (path1.isEmpty())
            putArgument(out, kArgPath, QByteArray());
        putArgument(out, kArgPath, path2);
    }
    put<uint16_t>(out, kEndMarker);
    return out;
}

QByteArray encodeDropped()
{
    QByteArray out;
    put<int32_t>(out, kDroppedEvents);
    put<int32_t>(out, 0);
    put<uint16_t>(out, kEndMarker);
    return out;
}

} // namespace FileEventRecords
