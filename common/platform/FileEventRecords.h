#pragma once

#include <QByteArray>

#include <cstdint>

// The binary event records the kernel file-event source writes and the change reader cuts apart:
// a header (type, process id: signed 32 bits each), arguments (type, length: unsigned 16 bits
// each, then the bytes), and the end marker. All integers in the machine's byte order.
namespace FileEventRecords {

constexpr int32_t kDroppedEvents = 999; // header and end marker only: 10 bytes
constexpr uint16_t kEndMarker = 0xB33F;
constexpr uint16_t kArgPath = 2;        // a zero-ended path; the first is path 1, the last path 2
constexpr uint16_t kArgProcessName = 0x20; // the command name, taken when the event was read

// Event types as the records number them.
constexpr int32_t kCreated = 0;
constexpr int32_t kDeleted = 1;
constexpr int32_t kStatusChanged = 2;
constexpr int32_t kRenamed = 3;
constexpr int32_t kContentModified = 4;
constexpr int32_t kFolderCreated = 7;

// One event; an empty path or process name is left out.
QByteArray encode(int32_t type, int32_t pid, const QByteArray &path1, const QByteArray &path2 = {},
                  const QByteArray &processName = {});
QByteArray encodeDropped();

} // namespace FileEventRecords
