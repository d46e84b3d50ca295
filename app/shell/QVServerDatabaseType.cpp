#include "app/shell/QVServerDatabaseType.h"

#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPSYNCParserDictionaryData.h"

namespace {
constexpr int kDatabaseTypeOperation = 2;
constexpr int kElementColumns = 5;
} // namespace

QVServerDatabaseType::QVServerDatabaseType(QObject *parent) : VornOperation(parent) {}

void QVServerDatabaseType::start(const QString &proxySettingsFile, Done done)
{
    mDone = std::move(done);
    setExecutorPath(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    setProxyObjectWithSettingsFile(proxySettingsFile);
    setRunningState(true);
    QString error;
    if (!startEngineRun(kDatabaseTypeOperation, {}, 0, QString(), &error))
        engineRunFinished(QString(), error.isEmpty() ? QStringLiteral("not started") : error);
}

bool QVServerDatabaseType::isNewDatabase(const QString &outText, const QString &errorText)
{
    if (!errorText.isEmpty()) {
        trace(QStringLiteral("Error while fetching DB type %1, considering old db").arg(errorText));
        return false;
    }
    if (outText.isEmpty())
        return false;
    trace(QStringLiteral("Data from new db clu : %1").arg(outText));
    bool newDatabase = false;
    ZPSYNCParserDictionaryData record;
    for (const QString &line : lines(outText)) {
        if (!parseRecord(line, record, kElementColumns))
            continue;
        const QVariantMap fields = record.dataDictionary();
        if (fields.value(QStringLiteral("message")).toString() == QLatin1String("SUCCESS") &&
            fields.value(QStringLiteral("desc")).toString() == QLatin1String("new db")) {
            trace(QStringLiteral("considering new db"));
            newDatabase = true;
        }
    }
    return newDatabase;
}

void QVServerDatabaseType::engineRunFinished(const QString &outText, const QString &errorText)
{
    setRunningState(false);
    const bool answer = isNewDatabase(outText, errorText);
    if (Done done = std::exchange(mDone, {}))
        done(answer);
}
