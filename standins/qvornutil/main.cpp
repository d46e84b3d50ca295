#include "standins/qvornutil/QvornEngine.h"

#include <QCoreApplication>

#include <openssl/crypto.h>

#include <malloc.h>

int main(int argc, char *argv[])
{
    // The engine's TLS settings and digests are its own: the system's OpenSSL configuration file
    // would change none of them, and reading it was a fifth of OpenSSL's start at every run.
    // Nor does it tidy up its tables at exit: the process ends just after, which frees them all.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
    // A restore reads hundreds of MiB through buffers of a chunk or a batch each. Taken from the
    // heap and kept there once freed, the next one reuses pages already mapped instead of each
    // new buffer faulting in (and having zeroed) fresh ones, which cost more than copying into them.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    return QvornEngine::main(app.arguments());
}
