// The installation's pacing file (a property list of milliseconds) through EnginePacing::read:
// every value read is a pause a run can take, never negative, and what is refused is named.

#include "fuzz/support/FuzzWorld.h"

#include "engine/runner/EnginePacing.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzzworld::freshFolder(QStringLiteral("pacing"));
    const QString path = folder + QStringLiteral("/EnginePacing.plist");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            fuzzworld::violated("the pacing file could not be written", path);
        file.write(fuzzworld::bytes(data, size));
    }
    QStringList problems;
    const EnginePacing pacing = EnginePacing::read(path, EnginePacing::ReadOptions{}, &problems);
    for (const EnginePacing::Pause &pause :
         {pacing.enumerationStartPause, pacing.pagePause, pacing.emptyPagePause, pacing.listPause,
          pacing.syncLinePause, pacing.engineExitSettle, pacing.completionPause, pacing.engineQuietNotice,
          pacing.walkerFilePause, pacing.walkerFolderPause})
        if (pause && pause->count() < 0)
            fuzzworld::violated("a pacing pause read negative", QString::number(pause->count()));
    fuzzworld::removeFolder(folder);
    return 0;
}
