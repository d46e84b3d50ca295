#include "app/shell/QVQuotaLine.h"

#include "common/foundation/AccountQuotaFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/shell/QVQuotaStore.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/QVTabViewController.h"

#include <QFileInfo>
#include <QThread>

namespace {
constexpr int kRetryMsec = 3600 * 1000;

QString localized(const QString &key)
{
    const QString text = ZPLocalizedString(key);
    return text.isEmpty() ? key : text;
}
} // namespace

QVQuotaLine::QVQuotaLine(QVTabViewController *tabView, QString account, QObject *parent)
    : QObject(parent), mTabView(tabView), mAccount(std::move(account))
{
    // A failed recalculation is asked again every hour until one answers.
    mRetry.setSingleShot(true);
    mRetry.setInterval(kRetryMsec);
    connect(&mRetry, &QTimer::timeout, this, [this] {
        if (mSender)
            mSender();
    });
}

void QVQuotaLine::setLabel(const QString &text)
{
    if (!mTabView)
        return;
    mTabView->mQuotaLable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mTabView->mQuotaLable->setText(text);
    mTabView->mQuotaLable->setToolTip(text);
}

void QVQuotaLine::showBusy(const QString &text)
{
    if (mTabView)
        mTabView->QuotaCalculationIndicator->show();
    setLabel(text);
}

void QVQuotaLine::hideBusy()
{
    if (mTabView)
        mTabView->QuotaCalculationIndicator->hide();
}

void QVQuotaLine::updateQuotaOfRsyncAcc(const QVariantMap &quota)
{
    if (mTabView)
        mTabView->mQuotaLable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (mJobInProgress)
        return;
    const ListingState state = mListingState ? mListingState() : ListingState{};
    const bool listingAsked = state.shouldPerformListing || state.listingDone;
    if (listingAsked && !state.operationInProgress) {
        const QVariantMap shown = quota.isEmpty() ? QVQuotaStore::getQuotaDetails(mAccount) : quota;
        const double total = shown.value(QVQuotaStore::kTotalKey).toDouble();
        const double used = std::max(0.0, shown.value(QVQuotaStore::kUsedKey).toDouble());
        if (mTabView)
            mTabView->setPercentage(QVQuotaStore::percentage(used, total));
        hideBusy();
        setLabel(QVQuotaStore::usedText(used, total));
        return;
    }
    showBusy(localized(listingAsked ? QStringLiteral("Calculating Quota...")
                                    : QStringLiteral("Recalculating Quota...")));
}

void QVQuotaLine::loadQuotaDetails(bool isStorageServiceAccount)
{
    const QString path = AccountQuotaFile::pathForAccount(mAccount);
    if (QFileInfo::exists(path)) {
        const double used = QVQuotaStore::getQuotaDetails(mAccount).value(QVQuotaStore::kUsedKey).toDouble();
        if (used > 0 || (used == 0 && isStorageServiceAccount)) {
            reloadQuotaDetails();
            return;
        }
    }
    recalculateQuota();
}

void QVQuotaLine::recalculateQuota()
{
    mJobInProgress = true;
    showBusy(localized(QStringLiteral("Calculating Quota...")));
    if (mSender)
        mSender();
}

void QVQuotaLine::recalculationReplied(const QString &reply)
{
    mRetry.stop();
    const QVQuotaStore::Recalculation answer = QVQuotaStore::parseRecalculation(reply);
    switch (answer.kind) {
    case QVQuotaStore::Recalculation::Shown:
        QVQuotaStore::updateQuotaDetails(mAccount, {{QVQuotaStore::kTotalKey, answer.totalMB},
                                                    {QVQuotaStore::kUsedKey, answer.usedMB}});
        if (mTabView)
            mTabView->setPercentage(answer.percent);
        hideBusy();
        setLabel(QVQuotaStore::usedText(answer.usedMB, answer.totalMB));
        break;
    case QVQuotaStore::Recalculation::Unchanged:
        hideBusy();
        break;
    case QVQuotaStore::Recalculation::Ignored:
        break;
    }
    mJobInProgress = false;
}

void QVQuotaLine::recalculationFailed()
{
    // The busy text stays until an answer comes: the request is asked again in an hour.
    hideBusy();
    mRetry.start();
}

void QVQuotaLine::updateQuotaAfterBackup(quint64 usedBytes)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, usedBytes] { updateQuotaAfterBackup(usedBytes); },
                                  Qt::QueuedConnection);
        return;
    }
    const double usedMB = double(usedBytes) * 9.5367431640625e-7;
    const QVariantMap quota{
        {QVQuotaStore::kTotalKey, QVQuotaStore::getQuotaDetails(mAccount).value(QVQuotaStore::kTotalKey)},
        {QVQuotaStore::kUsedKey, usedMB}};
    QVQuotaStore::updateQuotaDetails(mAccount, quota);
    updateQuotaOfRsyncAcc(quota);
}

bool QVQuotaLine::displayQuotaExceedMessage(QVAlertPresenter &presenter, const QString &plan,
                                            const QString &accountType)
{
    if (!mShowQuotaMessage || isPersonalPlan(plan) || isBusinessPlan(plan, accountType))
        return false;
    AlertPaneWindowController alert(presenter, tr("Upgrade"), tr("Continue"));
    alert.harmless(QVAlertButton::Alternate);
    const int answer = alert.displayMessage(
        tr("You have utilized the allocated storage space. For further backups, upgrade your account."),
        tr("Quota Exceeded"), true);
    mShowQuotaMessage = false;
    return answer == 1;
}
