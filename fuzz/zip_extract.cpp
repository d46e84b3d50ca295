// Untrusted zip archives through ZipArchive::extractAll into a fresh folder: whatever the archive
// holds, nothing may appear outside that folder, and no link inside it.

#include "fuzz/support/FuzzWorld.h"

#include "common/platform/ZipArchive.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Every entry below the folder, links not followed.
QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    entries.sort();
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

// Byte 0: whether to give a password; the rest: the archive.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The extraction folder lies two levels down, beside a sentinel, so that a member escaping by
    // one or two levels lands where it is seen.
    const QString work = fuzzworld::freshFolder(QStringLiteral("zip"));
    const QString archive = work + QStringLiteral("/archive.zip");
    const QString target = work + QStringLiteral("/out/here");
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(fuzzworld::bytes(data + 1, size - 1)) != qint64(size - 1))
        fuzzworld::violated("cannot write the archive");
    file.close();
    QFile sentinel(work + QStringLiteral("/sentinel"));
    if (!sentinel.open(QIODevice::WriteOnly) || sentinel.write("unchanged") != 9)
        fuzzworld::violated("cannot write the sentinel");
    sentinel.close();
    const QStringList before = entriesBelow(work);

    QString error;
    const QString password = (data[0] & 1) ? QStringLiteral("secret") : QString();
    ZipArchive::extractAll(archive, target, password, &error, 1024 * 1024);

    for (const QString &entry : entriesBelow(work)) {
        if (before.contains(entry) || entry == work + QStringLiteral("/out") || entry == target)
            continue;
        if (!entry.startsWith(target + QLatin1Char('/')))
            fuzzworld::violated("an archive wrote outside the extraction folder", entry);
        if (QFileInfo(entry).isSymLink())
            fuzzworld::violated("an archive made a link", entry);
    }
    QFile check(work + QStringLiteral("/sentinel"));
    if (!check.open(QIODevice::ReadOnly) || check.readAll() != "unchanged")
        fuzzworld::violated("an archive changed a file beside the extraction folder");
    fuzzworld::removeFolder(work);
    return 0;
}
