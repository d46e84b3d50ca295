#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/TestBundle.h"

#include "common/foundation/AccountQuotaFile.h"
#include "app/shell/QVQuotaLine.h"
#include "app/shell/QVQuotaStore.h"
#include "app/views/QVAlertPresenter.h"
#include "app/views/QVTabViewController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("alice");

struct Alerts : QVAlertPresenter {
    QList<QVAlertRequest> shown;
    int present(const QVAlertRequest &request) override
    {
        shown.append(request);
        return 1;
    }
};

class QuotaLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString path = AccountQuotaFile::pathForAccount(kAccount);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        line.setRecalculationSender([this] { ++sent; });
        line.setListingStateReader([this] { return listing; });
    }

    QString label() const { return tabView.mQuotaLable->text(); }
    bool busy() const { return !tabView.QuotaCalculationIndicator->isHidden(); }
    int bar() const { return tabView.mQuotaProgressIndicator->value(); }

    struct App {
        App() { shelltest::ensureApplication(); }
    } app;
    TestBundle bundle{MainBundle::Application::Windowed};
    QVTabViewController tabView;
    QVQuotaLine line{&tabView, kAccount};
    QVQuotaLine::ListingState listing;
    int sent = 0;
};

TEST_F(QuotaLineTest, TheLineShowsTheStoredQuotaOnlyOnceListingIsSettled)
{
    ASSERT_TRUE(QVQuotaStore::updateQuotaDetails(kAccount, {{"TOTALQUOTASIZE", 1024.0}, {"USEDQUOTASIZE", 256.0}}));
    struct Case {
        const char *name;
        QVQuotaLine::ListingState state;
        QString text;
        bool busy;
    };
    const Case cases[] = {
        {"nothing asked", {false, false, false}, "Recalculating Quota...", true},
        {"listing asked, running", {true, false, true}, "Calculating Quota...", true},
        {"listing done", {false, true, false}, QVQuotaStore::usedText(256, 1024), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        listing = c.state;
        line.reloadQuotaDetails();
        EXPECT_EQ(label(), c.text);
        EXPECT_EQ(tabView.mQuotaLable->toolTip(), c.text);
        EXPECT_EQ(busy(), c.busy);
        EXPECT_TRUE(tabView.mQuotaLable->alignment() & Qt::AlignRight);
    }
    EXPECT_EQ(bar(), 25);
}

TEST_F(QuotaLineTest, RecalculationAnswersTheLineAndAFailureIsAskedAgainHourly)
{
    listing.listingDone = true;
    line.recalculateQuota();
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(line.isJobInProgress());
    EXPECT_EQ(label(), "Calculating Quota...");
    EXPECT_TRUE(busy());
    // While the request runs, showing the stored quota leaves the busy text.
    line.reloadQuotaDetails();
    EXPECT_EQ(label(), "Calculating Quota...");

    line.recalculationFailed();
    EXPECT_FALSE(busy());
    EXPECT_TRUE(line.retryTimer().isActive());
    EXPECT_EQ(line.retryTimer().interval(), 3600 * 1000);
    EXPECT_TRUE(line.isJobInProgress());
    line.retryTimer().stop();
    line.setRetryInterval(0);
    line.recalculationFailed();
    QTRY_COMPARE(sent, 2);

    line.recalculationReplied(" 10485760 :\n5242880\n");
    EXPECT_FALSE(line.isJobInProgress());
    EXPECT_FALSE(line.retryTimer().isActive());
    EXPECT_EQ(bar(), 50);
    EXPECT_EQ(label(), QVQuotaStore::usedText(5120, 10240));
    const QVariantMap stored = QVQuotaStore::getQuotaDetails(kAccount);
    EXPECT_DOUBLE_EQ(stored.value("TOTALQUOTASIZE").toDouble(), 10240);
    EXPECT_DOUBLE_EQ(stored.value("USEDQUOTASIZE").toDouble(), 5120);

    // One part: the stored quota stays and the busy indicator goes.
    line.recalculateQuota();
    line.recalculationReplied("garbage");
    EXPECT_FALSE(busy());
    EXPECT_FALSE(line.isJobInProgress());
    EXPECT_DOUBLE_EQ(QVQuotaStore::getQuotaDetails(kAccount).value("TOTALQUOTASIZE").toDouble(), 10240);
}

TEST_F(QuotaLineTest, SignInShowsAStoredUsedFigureAndRecalculatesOtherwise)
{
    line.loadQuotaDetails(false);
    EXPECT_EQ(sent, 1) << "no file";
    line.recalculationReplied("");

    ASSERT_TRUE(QVQuotaStore::updateQuotaDetails(kAccount, {{"TOTALQUOTASIZE", 100.0}, {"USEDQUOTASIZE", 0.0}}));
    line.loadQuotaDetails(true);
    EXPECT_EQ(sent, 1) << "storage-service account with nothing used";
    line.loadQuotaDetails(false);
    EXPECT_EQ(sent, 2) << "nothing used";
}

TEST_F(QuotaLineTest, AfterABackupTheUsedSizeReachesTheLineOnTheMainThread)
{
    listing.listingDone = true;
    ASSERT_TRUE(QVQuotaStore::updateQuotaDetails(kAccount, {{"TOTALQUOTASIZE", 200.0}, {"USEDQUOTASIZE", 1.0}}));
    QThread worker;
    worker.start();
    QObject *context = new QObject;
    context->moveToThread(&worker);
    QMetaObject::invokeMethod(context, [this] { line.updateQuotaAfterBackup(100ull * 1024 * 1024); });
    QTRY_COMPARE(bar(), 50);
    EXPECT_EQ(label(), QVQuotaStore::usedText(100, 200));
    EXPECT_DOUBLE_EQ(QVQuotaStore::getQuotaDetails(kAccount).value("USEDQUOTASIZE").toDouble(), 100);
    context->deleteLater();
    worker.quit();
    worker.wait();
}

TEST_F(QuotaLineTest, TheQuotaExceededAlertIsShownOncePerRunAndNeverForPersonalOrBusinessPlans)
{
    Alerts alerts;
    struct Case {
        const char *plan;
        const char *accountType;
    };
    for (const Case &c : {Case{"Personal", ""}, Case{"Business", ""}, Case{"PAID", ""}, Case{"Basic", "true"}}) {
        SCOPED_TRACE(c.plan);
        EXPECT_FALSE(line.displayQuotaExceedMessage(alerts, c.plan, c.accountType));
    }
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_TRUE(line.displayQuotaExceedMessage(alerts, "Basic", "false"));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].title, "Quota Exceeded");
    EXPECT_EQ(alerts.shown[0].defaultButton, "Upgrade");
    EXPECT_EQ(alerts.shown[0].alternateButton, "Continue");
    EXPECT_FALSE(line.displayQuotaExceedMessage(alerts, "Basic", "false"));
    EXPECT_EQ(alerts.shown.size(), 1);
    line.setShouldDisplayQuotaMessageOnce(true);
    line.displayQuotaExceedMessage(alerts, "Basic", "false");
    EXPECT_EQ(alerts.shown.size(), 2);
}

} // namespace
