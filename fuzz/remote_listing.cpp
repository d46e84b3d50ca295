// Remote listings as the engines print them through the listing parsers of ZPUtility: the
// "||"-separated records, the bracketed storage-engine lines, the rsync column lines (from a
// property-list file, as the engine hands them over), and the line splitters.

#include "fuzz/support/FuzzWorld.h"

#include "common/platform/PropertyList.h"
#include "common/account/ZPUtility.h"

namespace {

void splitLine(const QString &line)
{
    QString size, path, date, version, permission, second;
    ZPUtility::parsedEntriesForOutputInfoSearch1(line, &size, &path, &date, &version);
    ZPUtility::
        parsedEntriesForOutputInfoSearchFileSizeFilePathFileModifiedDateVersion1FilePermissionVersion2ForVornUser(
            line, &size, &path, &date, &version, &permission, &second, true);
    ZPUtility::
        parsedEntriesForOutputInfoSearchFileSizeFilePathFileModifiedDateVersion1FilePermissionVersion2ForVornUser(
            line, &size, &path, &date, nullptr, nullptr, nullptr, false);
    ZPUtility::parsedEntriesForOutputInfoSearchFileSizeFilePathFileModifiedDate(line, &size, &path, &date);
    ZPUtility::parsedEntriesForInfo(line, &size, &path);
    ZPUtility::parseError(line, &path);
    ZPUtility::getVornOutFileName(line);
    ZPUtility::snapshotVersion(line);
    ZPUtility::parentFolderAndFilePath(line);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Windowed);
    return 0;
}

// Byte 0: the application and whether the column listing goes through a file; the rest: the
// listing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    MainBundle::setApplication((data[0] & 1) ? MainBundle::Application::Engine
                                             : MainBundle::Application::Windowed);
    const QString text = fuzzworld::text(data + 1, size - 1);
    const QString parent = (data[0] & 2) ? QStringLiteral("/") : QStringLiteral("/Work");

    QVariantList entries = ZPUtility::collectServerFilesForUser(text, QStringLiteral("fuzz"));
    ZPUtility::parseOutput(text);
    entries += ZPUtility::collectVornServerFiles(parent, text);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        splitLine(line);
    if (data[0] & 4) {
        const QString folder = fuzzworld::freshFolder(QStringLiteral("listing"));
        const QString file = folder + QStringLiteral("/listing.plist");
        if (PropertyList::write(file, QVariant(lines)))
            entries += ZPUtility::collectServerFilesInFileIsSnapshotEnabled(parent, file, data[0] & 8);
        fuzzworld::removeFolder(folder);
    }
    QVariantList sorted = entries;
    ZPUtility::moveSnapshotFoldersToTop(sorted);
    if (sorted.size() != entries.size())
        fuzzworld::violated("moving snapshot folders lost entries");
    ZPUtility::sortMacFoldersInSnapshots(entries);
    QStringList paths = lines;
    ZPUtility::filterUndeletableFiles(paths);
    return 0;
}
