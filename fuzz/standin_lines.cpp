// The stand-in transfer engine's inputs: its command line (one argument per input line, as the
// client's argument files hold them, "--utf8-cmd=" files included) through QvornArguments, the
// remote places in it through QvornTarget, and the lines of its input lists through
// QvornListLine. A place read never climbs with "..".

#include "fuzz/support/FuzzWorld.h"

#include "standins/qvornutil/QvornArguments.h"
#include "standins/qvornutil/QvornListLine.h"
#include "standins/qvornutil/QvornStringEncode.h"
#include "standins/qvornutil/QvornTarget.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzworld::text(data, size);
    const QStringList lines = text.split(QLatin1Char('\n'));

    // The lines as a command file: only this one file may be named.
    const QString folder = fuzzworld::freshFolder(QStringLiteral("standin"));
    const QString commands = folder + QStringLiteral("/arguments");
    {
        QFile file(commands);
        if (file.open(QIODevice::WriteOnly))
            file.write(fuzzworld::bytes(data, size));
    }
    QString error;
    const QStringList expanded = QvornArguments::expand({QStringLiteral("--utf8-cmd=") + commands}, &error);
    fuzzworld::removeFolder(folder);
    const QvornArguments parsed = QvornArguments::parse(expanded);
    parsed.isValid();
    parsed.isFolderListing();
    parsed.isSearch();
    parsed.isAccountQuery();

    for (const QString &line : lines) {
        const QvornListLine listLine = QvornListLine::parse(line);
        listLine.errorName();
        QvornTarget target;
        if (QvornTarget::isRemote(line) && QvornTarget::parse(line, &target) &&
            target.path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            fuzzworld::violated("a remote place climbs with \"..\"", line);
        const QString normal = QvornTarget::normalizePath(line);
        if (!normal.isNull() && normal.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            fuzzworld::violated("a normalised path climbs with \"..\"", line);
        QString secret;
        QvornStringEncode::decode(line, &secret, &error);
    }
    return 0;
}
