// Restored attribute side files (".__<name>.idxlist", property lists a restore brings back from the
// account) put back by QVXattrBackupManager on a restored folder: any bytes as the side file of a
// file and of a folder with a child. Each side file read is taken away, and nothing outside the
// folder is touched.

#include "fuzz/support/FuzzWorld.h"

#include "engine/operations/QVXattrBackupManager.h"

#include <QDir>
#include <QFile>

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fuzzworld::violated("a fixture file could not be written", path);
    file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString root = fuzzworld::freshFolder(QStringLiteral("sidefiles"));
    const QString folder = root + QStringLiteral("/Backups.backupdb");
    QDir().mkpath(folder + QStringLiteral("/Latest"));
    write(folder + QStringLiteral("/file"), "content");
    write(folder + QStringLiteral("/Latest/child"), "content");
    const QByteArray bytes = fuzzworld::bytes(data, size);
    write(folder + QStringLiteral("/.__file.idxlist"), bytes);
    write(folder + QStringLiteral("/.__Latest.idxlist"), bytes);
    write(root + QStringLiteral("/outside"), "content");

    if (!QVXattrBackupManager::SharedQVXattrBackupManager().resetXattributesForTimeMachine(folder, root))
        fuzzworld::violated("the restored folder was not reached", folder);
    for (const QString &side : {QStringLiteral("/.__file.idxlist"), QStringLiteral("/.__Latest.idxlist")})
        if (QFile::exists(folder + side))
            fuzzworld::violated("a side file read was left behind", side);
    if (!QFile::exists(root + QStringLiteral("/outside")) || !QFile::exists(folder + QStringLiteral("/file")))
        fuzzworld::violated("an entry went missing");
    fuzzworld::removeFolder(root);
    return 0;
}
