#include "engine/legacy/LegacyBatchLists.h"

#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QFile>

#include <atomic>
#include <unistd.h>

namespace {
std::atomic<int> gBatchSize{LegacyBatchLists::kOnlineBatchSize};
}

int LegacyBatchLists::batchSize()
{
    return gBatchSize;
}

void LegacyBatchLists::backupStarted(bool local)
{
    gBatchSize = local ? kLocalBatchSize : kOnlineBatchSize;
}

void LegacyBatchLists::localRestoreStarted()
{
    gBatchSize = kLocalBatchSize;
}

QString LegacyBatchLists::listPath(const QString &stem, int number)
{
    return stem + QLatin1Char('_') + QString::number(number);
}

QStringList LegacyBatchLists::takeBatch(QStringList &paths)
{
    const qsizetype count = std::min<qsizetype>(paths.size(), batchSize());
    QStringList batch = paths.mid(0, count);
    paths.remove(0, count);
    return batch;
}

bool LegacyBatchLists::writeFile(const QString &path, const QString &text, const QString &profile)
{
    return QuarvelOperationFileAccess::writeRunFile(path, text.toUtf8(), profile).ok();
}

std::optional<QString> LegacyBatchLists::setSourceFileContents(const QString &listPath, const QString &slotFile,
                                                               bool restoreWithHeader, const QString &profile)
{
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString text = QString::fromUtf8(list.readAll());
    list.close();
    ::unlink(QFile::encodeName(slotFile).constData());
    std::optional<QString> header;
    if (restoreWithHeader) {
        QStringList lines = text.split(QLatin1Char('\n'));
        header = lines.takeFirst();
        text = lines.join(QLatin1Char('\n'));
    }
    writeFile(slotFile, text, profile);
    ::unlink(QFile::encodeName(listPath).constData());
    return header;
}

QString LegacyBatchLists::setRestoreSourceFileContents(const QString &listPath, const QString &slotFile,
                                                       const QString &profile)
{
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly))
        return QString(QLatin1String(""));
    QStringList lines = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'));
    list.close();
    ::unlink(QFile::encodeName(slotFile).constData());
    const QString parent = lines.takeFirst();
    for (QString &line : lines)
        line = parent + QLatin1Char('/') + line;
    writeFile(slotFile, lines.join(QLatin1Char('\n')), profile);
    return QStringLiteral("/");
}
