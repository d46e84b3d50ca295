#pragma once

#include <QByteArray>
#include <QString>

// Values protected for the account and web application servers' calls: AES-128-CBC under a key
// both sides hold, over 16 random bytes followed by the value's UTF-8 bytes, the IV the first 16
// characters of the random bytes' base64, the result in base64 broken by CR LF every 64
// characters. The first block is random, so the server reads the value from block two on.
namespace URLComponentCipher {

// Empty when the cipher fails.
QString encrypt(const QByteArray &random, const QString &value, const QString &key);

} // namespace URLComponentCipher
