#pragma once

#include <QString>
#include <QtGlobal>

// The port of the sister server's rsync daemon that rsync-type accounts reach without the SSL
// tunnel: 65368, unless the configuration's "RsyncPlainPort" names another (a private daemon on a
// free port, where 65368 may already be taken).
namespace RsyncPlainPort {

inline constexpr quint16 kDefault = 65368;

quint16 number();
// "--port=N", the engine's form.
QString argument();

} // namespace RsyncPlainPort
