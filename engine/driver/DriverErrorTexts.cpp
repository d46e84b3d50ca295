#include "engine/driver/DriverErrorTexts.h"

#include "engine/driver/DriverState.h"

#include <QList>
#include <QStringList>

namespace DriverErrorTexts {

QString getErrorDescription(const QString &line)
{
    struct Row {
        QStringList phrases;
        const char *reason;
    };
    static const QList<Row> rows{
        {{"device is not connected"}, " Reason: Device is not connected"},
        {{"failed verification -- update retained"}, " Reason: update retained"},
        {{": syntax or usage error"}, " Unable to proceed. Reason : Command compatibility issue with syntax error."},
        // The reason of this row depends on "mkdir" (below).
        {{"no such file or directory"}, nullptr},
        {{"path not Found"}, " Reason: Path not Found"},
        {{"permission denied"}, " Reason: permission denied"},
        {{"file name too long"}, " Reason: file name too long"},
        {{"skipped-over limit"}, " Reason: Quota exceeded. For further backups, upgrade your account"},
        {{"device or resource busy", "mount device busy"}, " Reason: Read error, file possibly open for access"},
        {{"not enough free space on device", "no space left on device"}, " Reason: Not enough free space on device"},
        {{"account has been blocked"}, "Error: Account has been blocked"},
        {{"account has been cancelled"}, " Reason: account has been cancelled"},
        {{"password mismatch"}, " Reason: Password mismatch"},
        {{"account is under maintenance"}, " Reason: account is under maintenance"},
        {{"error in file write"}, "Reason: error in file write"},
        {{"directory not empty"}, "Reason: Directory not empty"},
        {{"skipping non-regular"}, "Reason: Skipping non-regular"},
        {{"Error in transfer to device"}, "Reason: Error in transfer to device"},
    };
    for (const Row &row : rows)
        for (const QString &phrase : row.phrases)
            if (line.contains(phrase, Qt::CaseInsensitive)) {
                if (row.reason)
                    return QString::fromUtf8(row.reason);
                return line.contains(QLatin1String("mkdir"), Qt::CaseInsensitive)
                           ? QStringLiteral(" Reason: Restore location does not exist")
                           : QStringLiteral(" Reason: No such file or directory");
            }
    return line;
}

std::optional<QString> PathInBack(const QString &line, const QString &delimiter)
{
    if (line.isEmpty())
        return std::nullopt;
    const QChar open = delimiter.isEmpty() ? QLatin1Char('[') : delimiter.at(0);
    const QChar close = delimiter.isEmpty() ? QLatin1Char(']') : delimiter.at(0);
    const qsizetype first = line.indexOf(open);
    const qsizetype last = line.lastIndexOf(close);
    if (first < 0 || last <= first)
        return std::nullopt;
    return line.mid(first + 1, last - first - 1);
}

} // namespace DriverErrorTexts

bool DriverErrorTexts::hasAny(const QString &text, std::initializer_list<const char *> phrases, Qt::CaseSensitivity cs)
{
    for (const char *phrase : phrases)
        if (text.contains(QLatin1String(phrase), cs))
            return true;
    return false;
}

QString DriverErrorTexts::trimmedOfLineBreaks(QString text)
{
    for (const QChar c : {QLatin1Char('\n'), QLatin1Char('\r')}) {
        while (text.startsWith(c))
            text.remove(0, 1);
        while (text.endsWith(c))
            text.chop(1);
    }
    return text;
}

DriverErrorTexts::ErrorTextReading DriverErrorTexts::readErrorText(DriverState &state, const QString &text)
{
    ErrorTextReading reading;
    QString executable;
    {
        std::lock_guard lock(state.lock());
        reading.vorn = state.mIsVornUser;
        executable = state.mZephaneExecutorPath;
    }
    reading.working = text;
    reading.trimmed = trimmedOfLineBreaks(text);
    if (reading.vorn) {
        if (reading.working.contains(QLatin1String("encryption verification failed"))) {
            std::lock_guard lock(state.lock());
            state.mISEncFailedCount = 1;
            reading.keyRefused = true;
            return reading;
        }
        if (hasAny(reading.working, {"some files could not be transferred due to quota over limit", "[skipped-over limit]"})) {
            std::lock_guard lock(state.lock());
            state.mVornQuotaExceeded = true;
        }
    }
    if (!executable.isEmpty())
        reading.working.replace(reading.vorn ? QStringLiteral("qvorn") : QStringLiteral("rsync"), executable,
                                Qt::CaseInsensitive);
    std::lock_guard lock(state.lock());
    reading.cancelling = state.mIsBackupCancel;
    return reading;
}

bool DriverErrorTexts::markAccountEnding(DriverState &state, const QString &examined)
{
    const bool maintenance = examined.contains(QLatin1String("account is under maintenance"));
    const bool unauthorized = !maintenance && examined.contains(QLatin1String("unauthorized user"));
    if (!maintenance && !unauthorized)
        return false;
    std::lock_guard lock(state.lock());
    if (maintenance) {
        state.mAccountUnderMaintananceErrFlag = true;
    } else {
        state.mIsUnauthorizedUser = true;
        state.specialErrorOnAccountMove = true;
    }
    return true;
}

bool DriverErrorTexts::countFailedFile(DriverState &state, const QString &path)
{
    if (path.isEmpty() || !path.contains(QLatin1Char('/')))
        return false;
    std::lock_guard lock(state.lock());
    if (state.mFailedBackupFiles.contains(path))
        return false;
    state.mFailedBackupFiles.append(path);
    ++state.mFailureCount;
    return true;
}
