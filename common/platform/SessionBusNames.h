#pragma once

// Where the programs of one desktop session (the windowed application and the monitor) meet on
// the session bus. Every notice between them is the signal
//     kPath  kInterface.kPostedMember(name: string, userInfo: string holding a JSON object)
// so a listener needs one match rule for all of them; the notice's own name travels as the first
// argument, never as the member (names carry blanks and dots that a member may not).
namespace SessionBusNames {
inline constexpr const char *kPath = "/org/quarvel/DistributedNotifications";
inline constexpr const char *kInterface = "org.quarvel.DistributedNotifications";
inline constexpr const char *kPostedMember = "Posted";
} // namespace SessionBusNames
