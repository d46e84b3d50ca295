// A day file of session records as its user may leave it where the engine reads and extends it:
// any bytes read by LogParseOperation and extended by SessionDayFile. A file kept grows by the
// record alone, keeps what it held, and every file written reads again with one more record.

#include "fuzz/support/FuzzWorld.h"

#include "common/foundation/LogParseOperation.h"
#include "common/foundation/SessionDayFile.h"

#include <QDomDocument>
#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray before = fuzzworld::bytes(data, size);
    QList<SessionLogRecord> records;
    const bool readable = LogParseOperation::read(before, &records).isEmpty();
    const bool extendable = SessionDayFile::unreadable(before).isEmpty();
    if (extendable && !readable)
        fuzzworld::violated("a day file kept for the next record gives no records");

    const QString folder = fuzzworld::freshFolder(QStringLiteral("dayfile"));
    const QString path = folder + QStringLiteral("/03-09-2026.xml");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(before) != before.size())
            fuzzworld::violated("a fixture file could not be written", path);
    }
    QByteArray written;
    const auto record = [](QDomDocument &document) {
        QDomElement element = document.createElement(QStringLiteral("record"));
        QDomElement alert = document.createElement(QStringLiteral("alert"));
        alert.appendChild(document.createTextNode(QStringLiteral("fuzz")));
        element.appendChild(alert);
        return element;
    };
    SessionDayFile::append(path, record, [&](const QString &, const QByteArray &bytes) {
        written = bytes;
        return true;
    });
    const QList<SessionLogRecord> after = LogParseOperation::parsedData(written);
    const qsizetype expected = extendable ? records.size() + 1 : 1;
    if (after.size() != expected || after.last().alert != QLatin1String("fuzz"))
        fuzzworld::violated("the day file written did not read again with the record added");
    if (extendable && written.size() > before.size() + 256)
        fuzzworld::violated("the day file grew by more than the record");
    fuzzworld::removeFolder(folder);
    return 0;
}
