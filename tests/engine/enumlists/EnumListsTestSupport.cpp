#include "EnumListsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

void ListRecorder::didCreateFileWithIndex(qint64 index, const QVariantMap &statistics,
                                          const QString &fileName)
{
    std::lock_guard lock(mLock);
    mLists.append({index, fileName, statistics.value(QStringLiteral("totalFilesConsidered")).toULongLong(),
                   statistics.value(QStringLiteral("totalFileSizeConsidered")).toULongLong()});
}

void ListRecorder::didCompleteFileListCreationWithDetails(const QVariantMap &)
{
    std::lock_guard lock(mLock);
    ++mCompletions;
}

void ListRecorder::encounteredLessThan3MBForQuarvelWifiDevice()
{
    std::lock_guard lock(mLock);
    ++mSmallFileCalls;
}

void ListRecorder::updateOperationExtraDataWithKey(const QString &key)
{
    std::lock_guard lock(mLock);
    mKeys.append(key);
}

QList<ListRecorder::List> ListRecorder::lists() const
{
    std::lock_guard lock(mLock);
    return mLists;
}

QStringList ListRecorder::keys() const
{
    std::lock_guard lock(mLock);
    return mKeys;
}

int ListRecorder::completions() const
{
    std::lock_guard lock(mLock);
    return mCompletions;
}

int ListRecorder::smallFileCalls() const
{
    std::lock_guard lock(mLock);
    return mSmallFileCalls;
}

void makeFile(const QString &path, qint64 size, const QByteArray &content)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    if (!content.isEmpty())
        file.write(content);
    if (size > content.size()) {
        ASSERT_TRUE(file.resize(size));
    }
}

QStringList listLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return text.isEmpty() ? QStringList() : QString::fromUtf8(text).split(QLatin1Char('\n'));
}
