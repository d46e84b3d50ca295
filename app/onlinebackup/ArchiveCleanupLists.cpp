#include "app/onlinebackup/ArchiveCleanupLists.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

namespace {

constexpr qint64 kChunk = 1 << 20;

// Appends the lines of `in` not seen before to `out`. A last line without "\n" is ended.
bool appendDistinctLines(QFile &in, QSaveFile &out, QSet<QByteArray> &seen)
{
    QByteArray pending;
    QByteArray written;
    written.reserve(kChunk + 4096);
    const auto take = [&](QByteArray line) {
        if (seen.contains(line))
            return;
        written.append(line).append('\n');
        seen.insert(std::move(line));
    };
    while (!in.atEnd()) {
        const QByteArray block = in.read(kChunk);
        if (block.isEmpty())
            break;
        qsizetype start = 0;
        for (qsizetype nl = block.indexOf('\n'); nl >= 0; nl = block.indexOf('\n', start)) {
            if (pending.isEmpty()) {
                take(block.mid(start, nl - start));
            } else {
                pending.append(block.constData() + start, nl - start);
                take(std::move(pending));
                pending = QByteArray();
            }
            start = nl + 1;
        }
        pending.append(block.constData() + start, block.size() - start);
        if (written.size() >= kChunk) {
            if (out.write(written) != written.size())
                return false;
            written.clear();
        }
    }
    if (!pending.isEmpty())
        take(std::move(pending));
    return out.write(written) == written.size();
}

} // namespace

ArchiveCleanupLists::MergeResult ArchiveCleanupLists::mergeAndRemoveInputs(const QString &first, const QString &second,
                                                                           const QString &output, QString *error)
{
    const bool hasFirst = QFile::exists(first);
    const bool hasSecond = QFile::exists(second);
    if (!hasFirst && !hasSecond)
        return MergeResult::NoInput;

    MergeResult result = hasFirst && hasSecond ? MergeResult::MergeFailed : MergeResult::CopyFailed;
    QString reason;
    if (hasFirst && hasSecond) {
        QSaveFile out(output);
        QSet<QByteArray> seen;
        QFile a(first);
        QFile b(second);
        if (!out.open(QIODevice::WriteOnly))
            reason = out.errorString();
        else if (!a.open(QIODevice::ReadOnly))
            reason = a.errorString();
        else if (!b.open(QIODevice::ReadOnly))
            reason = b.errorString();
        else if (!appendDistinctLines(a, out, seen) || !appendDistinctLines(b, out, seen))
            reason = out.errorString();
        else if (!out.commit())
            reason = out.errorString();
        else
            result = MergeResult::Merged;
    } else {
        QFile::remove(output);
        QFile source(hasFirst ? first : second);
        if (source.copy(output))
            result = MergeResult::Copied;
        else
            reason = source.errorString();
    }
    QFile::remove(first);
    QFile::remove(second);
    if (error)
        *error = reason;
    return result;
}

qint64 ArchiveCleanupLists::countLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 count = 0;
    while (!file.atEnd()) {
        const QByteArray block = file.read(kChunk);
        if (block.isEmpty())
            break;
        count += block.count('\n');
    }
    return count;
}

ArchiveCleanupLists::ShownList ArchiveCleanupLists::shownList(const QString &path)
{
    ShownList shown;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return shown;
    const QByteArray head = file.read(kShownBytes);
    shown.clipped = !file.atEnd();
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(head);
    // A clip may cut a character in two; that alone does not make the list unreadable.
    if (decode.hasError() && shown.clipped) {
        qsizetype cut = head.size();
        while (cut > 0 && (static_cast<unsigned char>(head.at(cut - 1)) & 0xC0) == 0x80)
            --cut;
        QStringDecoder again(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = again(head.left(cut > 0 ? cut - 1 : 0));
        if (again.hasError())
            text = QStringLiteral(" ");
    } else if (decode.hasError()) {
        text = QStringLiteral(" ");
    }
    shown.text = shown.clipped ? text + clipNote() : text;
    return shown;
}
