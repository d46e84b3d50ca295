#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

class QVAlertPresenter;
class QVTabViewController;

// The sidebar's quota line of the signed-in account: the stored quota or the busy texts, the
// recalculation request's answers with its hourly retry, and the quota-exceeded alert shown at most
// once per run. Everything here runs on the main thread; the after-backup update arrives through
// a queued call.
class QVQuotaLine : public QObject {
    Q_OBJECT

public:
    // The listing details deciding what the line shows.
    struct ListingState {
        bool shouldPerformListing = false;  // "Should perform listing for recalculate"
        bool listingDone = false;           // "Is listing done for recalculate"
        bool operationInProgress = false;   // "isLDBOperationInProgress"
    };

    QVQuotaLine(QVTabViewController *tabView, QString account, QObject *parent = nullptr);

    // Sends the recalculation request; its answer comes back through recalculationReplied or
    // recalculationFailed.
    void setRecalculationSender(std::function<void()> sender) { mSender = std::move(sender); }
    void setListingStateReader(std::function<ListingState()> reader) { mListingState = std::move(reader); }
    void setRetryInterval(int msec) { mRetry.setInterval(msec); }
    QTimer &retryTimer() { return mRetry; }

    // The given quota (MB), or the stored one when empty; the busy texts while listing is pending.
    void updateQuotaOfRsyncAcc(const QVariantMap &quota = {});
    void reloadQuotaDetails() { updateQuotaOfRsyncAcc(); }
    // At sign-in: the stored quota when there is a used figure (or none is expected), else recalculate.
    void loadQuotaDetails(bool isStorageServiceAccount);
    void recalculateQuota();
    void recalculationReplied(const QString &reply);
    void recalculationFailed();
    bool isJobInProgress() const { return mJobInProgress; }

    // Used size (bytes) from the listing database after a backup; may be called from any thread.
    void updateQuotaAfterBackup(quint64 usedBytes);

    // Plan texts of the account's plan files.
    static bool isPersonalPlan(const QString &plan) { return plan == QLatin1String("Personal"); }
    static bool isBusinessPlan(const QString &plan, const QString &accountType)
    {
        return plan == QLatin1String("Business") || plan == QLatin1String("PAID") ||
               accountType == QLatin1String("true");
    }
    // The alert once per run, never for personal or business plans; true when "Upgrade" was chosen.
    bool displayQuotaExceedMessage(QVAlertPresenter &presenter, const QString &plan,
                                   const QString &accountType);
    void setShouldDisplayQuotaMessageOnce(bool value) { mShowQuotaMessage = value; }
    bool shouldDisplayQuotaMessageOnce() const { return mShowQuotaMessage; }

private:
    void showBusy(const QString &text);
    void hideBusy();
    void setLabel(const QString &text);

    QPointer<QVTabViewController> mTabView;
    QString mAccount;
    std::function<void()> mSender;
    std::function<ListingState()> mListingState;
    QTimer mRetry;
    bool mJobInProgress = false;
    bool mShowQuotaMessage = true;
};
