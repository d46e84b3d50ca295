#include "engine/remote/ConsoleOperationStatusFile.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const QString kLastBackupStatus = QStringLiteral("LastBackupStatus");
const QString kBackupAlerts = QStringLiteral("BackupAlerts");
const QString kAlertsArray = QStringLiteral("AlertsArray");

QList<int> codesOf(const QVariant &value)
{
    QList<int> codes;
    if (value.typeId() != QMetaType::QVariantList)
        return codes;
    for (const QVariant &code : value.toList()) {
        bool ok = false;
        const int number = code.toInt(&ok);
        if (ok)
            codes.append(number);
    }
    return codes;
}

QVariantList listOf(const QList<int> &codes)
{
    QVariantList list;
    for (const int code : codes)
        list.append(code);
    return list;
}

} // namespace

ConsoleOperationStatusFile::ConsoleOperationStatusFile(QString profile) : mProfile(std::move(profile))
{
    const QString key = QStringLiteral("lastOperationStatus");
    if (ZPLocalizedString(key) != key)
        mPath = QuarvelEngineRunnerServices::profilePath(key, mProfile, {});
}

QVariantMap ConsoleOperationStatusFile::read() const
{
    return mPath.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(mPath, mProfile);
}

bool ConsoleOperationStatusFile::update(const std::function<void(QVariantMap &)> &change, bool onlyWhenPresent)
{
    if (mPath.isEmpty())
        return false;
    const bool written = runWithProfileUserRights(mProfile, [&] {
        if (onlyWhenPresent && !QFileInfo::exists(mPath))
            return true;
        QDir().mkpath(QFileInfo(mPath).absolutePath());
        const QuarvelScheduleFile::Lock lock(mPath);
        QVariantMap file = QFileInfo::exists(mPath) ? PropertyList::readDictionary(mPath) : QVariantMap();
        change(file);
        return PropertyList::write(mPath, file);
    });
    if (!written)
        remoteTrace(QStringLiteral("Operation status file not written for profile %1").arg(mProfile));
    return written;
}

bool ConsoleOperationStatusFile::recordBackupStatus(const QString &status)
{
    return update([&](QVariantMap &file) { file.insert(kLastBackupStatus, status); }, false);
}

bool ConsoleOperationStatusFile::writeBackupAlert(int code)
{
    return update([&](QVariantMap &file) { file.insert(kBackupAlerts, QVariantList{code}); }, false);
}

bool ConsoleOperationStatusFile::writeAlert(int code, bool raise)
{
    return update(
        [&](QVariantMap &file) {
            QList<int> codes;
            for (const int known : codesOf(file.value(kAlertsArray)))
                if (!codes.contains(known))
                    codes.append(known);
            if (raise && !codes.contains(code))
                codes.append(code);
            if (!raise)
                codes.removeAll(code);
            file.insert(kAlertsArray, listOf(codes));
        },
        false);
}

bool ConsoleOperationStatusFile::removeBackupAlerts()
{
    return update([](QVariantMap &file) { file.remove(kBackupAlerts); }, true);
}

QList<int> ConsoleOperationStatusFile::alertCodes() const
{
    const QVariantMap file = read();
    return codesOf(file.value(kAlertsArray)) + codesOf(file.value(kBackupAlerts));
}
