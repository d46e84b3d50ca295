// "dbpaths.xml" as a drive may hold it beside a local backup's destination: any bytes read for the
// entries kept and written back with the current entry, as a local backup rewrites the file. What
// is written holds every entry kept, reads again as them, and is no larger than what was read and
// the entry added.

#include "fuzz/support/FuzzWorld.h"

#include "engine/legacy/LegacyDbPaths.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray read = fuzzworld::bytes(data, size);
    const LegacyDbPaths::Entry current =
        LegacyDbPaths::currentEntry(QStringLiteral("root7"), QStringLiteral("0000abcdefgh9999"),
                                    QStringLiteral("dora"), QStringLiteral("/d/dora/MyMac"));
    const QList<LegacyDbPaths::Entry> kept =
        DBPathsFile::keptLines(QString::fromUtf8(read), current.serverRoot, read.size());
    const QByteArray written = LegacyDbPaths::text(kept, current).toUtf8();
    const qsizetype added = LegacyDbPaths::text({}, current).toUtf8().size();
    if (written.size() > read.size() + added)
        fuzzworld::violated("the file written back is larger than what was read and the entry added",
                            QString::number(written.size()));
    const QList<LegacyDbPaths::Entry> again = DBPathsFile::keptLines(QString::fromUtf8(written), QString());
    if (again.size() != kept.size() + 1 || again.last().serverRoot != current.serverRoot)
        fuzzworld::violated(
            "the file written back does not read again as the entries kept and the one added");
    return 0;
}
