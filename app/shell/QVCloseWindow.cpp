#include "app/shell/QVCloseWindow.h"

#include "common/platform/PlistValue.h"
#include "common/platform/StringFormat.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/signin/QVAccountFiles.h"
#include "app/views/AlertPaneWindowController.h"

#include <QTimer>

namespace {

qlonglong number(const QVariantMap &job, const char *key)
{
    return PlistValue::intValue(job.value(QString::fromLatin1(key)));
}

QString localized(const QString &key)
{
    const QString text = ZPLocalizedString(key);
    return text.isEmpty() ? key : text;
}

} // namespace

QString QVCloseWindow::RunningJobs::word() const
{
    if (restore)
        return localized(anyBackup() ? QStringLiteral("Backup/Restore") : QStringLiteral("Restore"));
    return localized(QStringLiteral("Backup"));
}

QVCloseWindow::RunningJobs QVCloseWindow::sortJobs(const QVariantList &jobs, const QString &profile)
{
    RunningJobs flags;
    for (const QVariant &value : jobs) {
        const QVariantMap job = value.toMap();
        if (PlistValue::stringValue(job.value(QStringLiteral("profileName"))) != profile)
            continue;
        const qlonglong start = number(job, "operationStartType");
        const qlonglong type = number(job, "operationType");
        const bool interactive = start == 0 || start == 3;
        if (interactive && type == 0) {
            if (number(job, "operationDetailedType") == 1)
                flags.networkDriveBackup = true;
            else
                flags.onlineBackup = true;
        }
        if ((interactive || start == 2) && (type == 2 || type == 3))
            flags.restore = true;
        if ((interactive || start == 2) && type == 1)
            flags.localBackup = true;
    }
    return flags;
}

QVCloseWindow::RunningJobs QVCloseWindow::runningJobs(const QString &account, const QString &profile)
{
    if (QVAccountFiles::readText(QVAccountFiles::setting(QStringLiteral("DisconnectFilePath"), account)))
        return {};
    const QString path = QVAccountFiles::setting(QStringLiteral("CurrentJobs"));
    if (!QVAccountFiles::exists(path))
        return {};
    return sortJobs(QVAccountFiles::readDictionary(path).value(account).toList(), profile);
}

QVCloseWindow::QVCloseWindow(QVCloseWindowHost &host, QObject *parent) : QObject(parent), mHost(host) {}

int QVCloseWindow::ask(const QString &message, QVAlertButton harmless, const QString &defaultButton,
                       const QString &alternate, const QString &other)
{
    AlertPaneWindowController alert(mHost.alertPresenter(), defaultButton, alternate, other);
    alert.harmless(harmless);
    return alert.displayMessage(message, ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
}

bool QVCloseWindow::windowShouldClose()
{
    if (mClosing)
        return false;
    const bool closed = [this] {
        if (mHost.hasUnsavedSettings()) {
            if (ask(tr("Do you want to save the changes?"), QVAlertButton::Alternate, tr("Yes"), tr("No")) == 1)
                mHost.saveSettings();
            mHost.markSettingsClean();
        }
        const RunningJobs jobs = runningJobs(mHost.accountName(), mHost.consoleUser());
        const bool reIndexing = mHost.isReIndexInProgress();
        if (jobs.any()) {
            const QString message =
                StringFormat::format(localized(QStringLiteral("%@ operation is in progress. Would you like to close "
                                                              "the application and continue the job in background?")),
                                     {jobs.word()});
            // Cancel keeps the window and the jobs: the answer of Escape and of closing the question.
            const int answer = ask(message, QVAlertButton::Other, tr("Yes"), tr("No"), tr("Cancel"));
            if (answer == -1)
                return false;
            if (answer == 0) {
                if (jobs.onlineBackup || jobs.networkDriveBackup)
                    mHost.stopBackup();
                if (jobs.restore)
                    mHost.stopRestore();
                if (jobs.localBackup)
                    mHost.stopLocalBackup();
            }
        } else if (reIndexing &&
                   ask(tr("This action will stop the re-indexing operation which is currently in progress. "
                          "Would you like to proceed?"),
                       QVAlertButton::Alternate, tr("Yes"), tr("No")) != 1) {
            return false;
        }
        if (mHost.isTwoStepVerificationVisible())
            return false;
        mClosing = true;
        mHost.flushLocalListing();
        const bool pause = jobs.any() || reIndexing;
        if (!pause) {
            afterFirstPause(false);
            return true;
        }
        QTimer::singleShot(mPauseMsec, this, [this] { afterFirstPause(true); });
        return false;
    }();
    mHost.writeNotificationDetails();
    return closed;
}

void QVCloseWindow::afterFirstPause(bool pause)
{
    mHost.stopLocalListing();
    if (mHost.isStorageServiceAccount())
        mHost.cancelDelete();
    const bool reIndexing = mHost.isReIndexInProgress();
    if (reIndexing)
        mHost.stopReIndexing();
    if (pause)
        QTimer::singleShot(mPauseMsec, this, &QVCloseWindow::finish);
    else
        finish();
}

void QVCloseWindow::finish()
{
    const QString last = mHost.lastSignedInAccount();
    QVAccountFiles::writeText(QVAccountFiles::setting(QStringLiteral("LastAccountName")), last);
    mHost.terminate();
}
