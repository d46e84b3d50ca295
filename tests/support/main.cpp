// The main of every test executable: GoogleTest's own, run with a runtime folder of this process.
//
// Without XDG_RUNTIME_DIR (ctest, a shell without a desktop session) Qt makes "runtime-<user>" in
// the temporary folder the first time a program asks for it, as every widget application does when
// it starts, and leaves it there. The tests get a private one below their temporary folder instead,
// removed again when they end.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    QString runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // mkdtemp: the user's own, mode 0700, as Qt and our local sockets want it.
        QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/zp-runtime-XXXXXX"));
        if (::mkdtemp(folder.data())) {
            runtime = QFile::decodeName(folder);
            qputenv("XDG_RUNTIME_DIR", folder);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (!runtime.isEmpty())
        QDir(runtime).removeRecursively();
    return status;
}
