#include "engine/runner/EnginePacing.h"

#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/Descriptor.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemErrorText.h"
#include "common/platform/ZPLocalizedString.h"

#include <QByteArray>
#include <QVariantMap>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
// A pacing file is a handful of numbers; anything bigger is not one.
constexpr qint64 kMaxFileSize = 64 * 1024;
// A pause longer than an hour is a typing slip, not pacing.
constexpr double kMaxPauseMs = 60.0 * 60 * 1000;

struct Key {
    const char *name;
    EnginePacing::Pause EnginePacing::*pause;
};

constexpr Key kKeys[] = {
    {"EnumerationStartPause", &EnginePacing::enumerationStartPause},
    {"PagePause", &EnginePacing::pagePause},
    {"EmptyPagePause", &EnginePacing::emptyPagePause},
    {"ListPause", &EnginePacing::listPause},
    {"SyncLinePause", &EnginePacing::syncLinePause},
    {"EngineExitSettle", &EnginePacing::engineExitSettle},
    {"CompletionPause", &EnginePacing::completionPause},
    {"EngineQuietNotice", &EnginePacing::engineQuietNotice},
    {"EngineRetryWait", &EnginePacing::engineRetryWait},
    {"WalkerFilePause", &EnginePacing::walkerFilePause},
    {"WalkerFolderPause", &EnginePacing::walkerFolderPause},
};

// The file's bytes, or nothing with the reason in `problem` (empty for a missing file).
std::optional<QByteArray> readTrusted(const QString &path, uid_t trustedOwner, QString *problem)
{
    const QByteArray native = path.toLocal8Bit();
    // O_NONBLOCK: a fifo put in its place must not hang the run.
    const Descriptor fd(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno != ENOENT)
            *problem = QStringLiteral("the file cannot be opened (%1)").arg(SystemErrorText::of(errno));
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *problem = QStringLiteral("it is not a regular file");
        return std::nullopt;
    }
    if (info.st_uid != 0 && info.st_uid != trustedOwner) {
        *problem = QStringLiteral("it is owned by uid %1, neither root nor the engine").arg(info.st_uid);
        return std::nullopt;
    }
    if (info.st_size > kMaxFileSize) {
        *problem = QStringLiteral("it is larger than %1 bytes").arg(kMaxFileSize);
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

std::optional<std::chrono::milliseconds> pauseOf(const QVariant &value)
{
    const int type = value.typeId();
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
        type != QMetaType::ULongLong && type != QMetaType::Double)
        return std::nullopt;
    const double ms = value.toDouble();
    if (!std::isfinite(ms) || ms < 0 || ms > kMaxPauseMs)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(ms));
}
} // namespace

EnginePacing EnginePacing::read(const QString &path, const ReadOptions &options, QStringList *problems)
{
    EnginePacing pacing;
    const auto refuse = [&](const QString &reason) {
        if (problems)
            problems->append(QStringLiteral("Engine pacing file %1 ignored: %2").arg(path, reason));
    };
    QString problem;
    const std::optional<QByteArray> bytes = readTrusted(path, options.trustedOwner, &problem);
    if (!bytes) {
        if (!problem.isEmpty())
            refuse(problem);
        return pacing;
    }
    QString parseError;
    const QVariant root = PropertyList::fromData(*bytes, &parseError);
    if (root.typeId() != QMetaType::QVariantMap) {
        refuse(parseError.isEmpty() ? QStringLiteral("it is not a dictionary") : parseError);
        return pacing;
    }
    const QVariantMap values = root.toMap();
    for (const Key &key : kKeys) {
        const QString name = QLatin1String(key.name);
        if (!values.contains(name))
            continue;
        const std::optional<std::chrono::milliseconds> pause = pauseOf(values.value(name));
        if (!pause) {
            if (problems)
                problems->append(
                    QStringLiteral("Engine pacing file %1: %2 is not a number of milliseconds from 0 to "
                                   "3600000; its default stays")
                        .arg(path, name));
            continue;
        }
        pacing.*key.pause = pause;
    }
    return pacing;
}

EnginePacing EnginePacing::load()
{
    const QString path = StandardPath::standardize(ZPLocalizedString(QStringLiteral("EnginePacingFilePath")));
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    QStringList problems;
    EnginePacing pacing = read(path, {}, &problems);
    for (const QString &problem : problems)
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(problem, true);
    return pacing;
}
