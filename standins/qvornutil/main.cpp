#include "standins/qvornutil/QvornEngine.h"

#include <QCoreApplication>

#include <openssl/crypto.h>

int main(int argc, char *argv[])
{
    // The engine's TLS settings and digests are its own: the system's OpenSSL configuration file
    // would change none of them, and reading it was a fifth of OpenSSL's start at every run.
    // Nor does it tidy up its tables at exit: the process ends just after, which frees them all.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
    QCoreApplication app(argc, argv);
    return QvornEngine::main(app.arguments());
}
