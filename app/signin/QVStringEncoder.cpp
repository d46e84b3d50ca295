#include "app/signin/QVStringEncoder.h"

#include "common/platform/BuiltInSecrets.h"
#include "common/platform/PlistValue.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/urlEncode.h"

#include <QProcess>

namespace {
constexpr int kEngineWaitMs = 60 * 1000;
}

QString QVStringEncoder::encodedArgument(const QString &text, const QVariantMap &accountDetails)
{
    const bool engineSide = PlistValue::boolValue(accountDetails.value(QStringLiteral("IsVorn"))) ||
                            accountDetails.value(QStringLiteral("dedup")).toString() == QLatin1String("on");
    const QString encoded = engineSide ? urlEncode::encodePerRequirementForCLUEncoding(text)
                                       : urlEncode::encodePerRequirement(text);
    return BuiltInSecrets::transferEngineStringPrefix() + encoded;
}

std::optional<QString> QVStringEncoder::executeEncodeCmd(const QString &text,
                                                         const QVariantMap &accountDetails)
{
    const QString commandFile = QVAccountFiles::setting(QStringLiteral("TempFilePath"));
    const QString outputFile = QVAccountFiles::setting(QStringLiteral("TempOutputFilePath"));
    QVAccountFiles::removeFile(outputFile);
    const QString command = QStringLiteral("--string-encode=%1\n--out-file=%2")
                                .arg(encodedArgument(text, accountDetails), outputFile);
    if (!QVAccountFiles::writeText(commandFile, command))
        return std::nullopt;
    QProcess engine;
    engine.setProgram(ZPLocalizedString(QStringLiteral("ExecuterPathVorn")));
    engine.setArguments({QStringLiteral("--utf8-cmd=%1").arg(commandFile)});
    engine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    engine.start();
    if (!engine.waitForStarted() || !engine.waitForFinished(kEngineWaitMs)) {
        QVAccountFiles::trace(QStringLiteral("String encoding through the transfer engine failed to run"));
        engine.kill();
        engine.waitForFinished();
    }
    const std::optional<QString> answer = QVAccountFiles::readText(outputFile);
    QVAccountFiles::removeFile(outputFile);
    QVAccountFiles::removeFile(commandFile);
    if (!answer || answer->isEmpty())
        return std::nullopt;
    return answer->trimmed();
}
