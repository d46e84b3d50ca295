#include "engine/legacy/LegacyConsoleItems.h"

#include "engine/foundation/ConnectedChannels.h"
#include "engine/operations/ProgressChannel.h"

namespace LegacyConsoleItems {
namespace {

QString esc(const QString &value)
{
    return value.toHtmlEscaped();
}

QString fixedItem(const char *desc, const QString &opType, const QString &user, const QString &progressType)
{
    return QStringLiteral("<item desc=\"%1\" fname=\"\" type=\"\" fsize=\"\" cumsize=\"\" totrfsize=\"\" trfrate=\"\" "
                          "totpers=\"\" telapse=\"\" tleft=\"\" bckstart=\"0\" opType=\"%2\" username=\"%3\" "
                          "prgtype=\"%4\" />")
        .arg(QLatin1String(desc), esc(opType), esc(user), esc(progressType));
}

} // namespace

QString preparingItem(const QString &opType, const QString &user, const QString &progressType)
{
    return fixedItem("MSG_PREP_FILE_LIST", opType, user, progressType);
}

QString stopItem(const QString &opType, const QString &user, const QString &progressType)
{
    return fixedItem("?stop", opType, user, progressType);
}

QString transferModeCode(const QString &mode)
{
    if (mode == QLatin1String("[Full Restore]") || mode == QLatin1String("[Full Backup]") || mode == QLatin1String("Full"))
        return QStringLiteral("1");
    if (mode == QLatin1String("[Incremental Restore]") || mode == QLatin1String("[Incremental Backup]") ||
        mode == QLatin1String("INCREMENTAL"))
        return QStringLiteral("2");
    if (mode == QLatin1String("[Sync File]"))
        return QStringLiteral("4");
    return {};
}

QString updateProgressInPresistance(const QVariantMap &progress, const QString &opType, const QString &user,
                                    const QString &progressType)
{
    const auto value = [&progress](const char *key) { return esc(progress.value(QLatin1String(key)).toString()); };
    const qsizetype cut = user.indexOf(QLatin1String(": "));
    const QString shortUser = cut < 0 ? user : user.left(cut);
    // Built piece by piece: a value holding "%1" must not be taken for a place holder.
    QString item = QStringLiteral("<item desc=\"\" fname=\"");
    item += value("filename");
    item += QStringLiteral("\" type=\"") + esc(transferModeCode(progress.value(QStringLiteral("tansferMode")).toString()));
    item += QStringLiteral("\" fsize=\"") + value("Remotefilesize");
    item += QStringLiteral("\" cumsize=\"") + value("RemoteCumulativeSize");
    item += QStringLiteral("\" totrfsize=\"") + value("RemoteTotalSize");
    item += QStringLiteral("\" trfrate=\"") + value("RemoteTransferSpeed");
    item += QStringLiteral("\" totpers=\"") + value("RemotePercentage");
    item += QStringLiteral("\" telapse=\"") + value("elapsedtime");
    item += QStringLiteral("\" tleft=\"") + value("estimatedTime");
    item += QStringLiteral("\" bckstart=\"0\" opType=\"") + esc(opType);
    item += QStringLiteral("\" username=\"") + esc(shortUser);
    item += QStringLiteral("\" prgtype=\"") + esc(progressType) + QStringLiteral("\" />");
    return item;
}

void queueOnEveryChannel(const ConnectedChannels &session, const QString &item, bool emptyFirst)
{
    for (const auto &progress : session.progressChannels()) {
        if (!progress)
            continue;
        if (emptyFirst)
            progress->requestQueue().removeAllObjects();
        progress->requestQueue().enqueueObject(item);
    }
}

} // namespace LegacyConsoleItems
