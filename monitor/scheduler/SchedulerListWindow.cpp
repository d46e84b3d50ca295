#include "monitor/scheduler/SchedulerListWindow.h"

#include "common/platform/ZPLocalizedString.h"
#include "monitor/scheduler/MonitorSchedulerController.h"
#include "monitor/scheduler/ScheduleDetailPanel.h"
#include "monitor/scheduler/ScheduleEditSheet.h"
#include "monitor/scheduler/SchedulerFilePaths.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/theme/MonitorWidgets.h"
#include "common/ui/ZPUtilityWindows.h"
#include "monitor/views/GradientSelectionViews.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QTableWidget>
#include <QSignalBlocker>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kColumns = 5;

} // namespace

SchedulerListWindow::SchedulerListWindow(MonitorSchedulerController *controller, QWidget *parent)
    : QWidget(parent), mController(controller)
{
    setObjectName(QStringLiteral("schedulerSummaryWindow"));
    setWindowTitle(SchedulerFilePaths::applicationName());
    auto *layout = new QVBoxLayout(this);
    mToolBar = new QToolBar(this);
    mToolBar->setObjectName(QStringLiteral("Quarvel Scheduler Toolbar Identifier"));
    auto add = [this](const char *id, const QString &label, auto slot) {
        QAction *action = mToolBar->addAction(label, this, slot);
        action->setObjectName(QLatin1String(id));
        return action;
    };
    add("EditItem", tr("Edit"), [this] { editSelected(); });
    add("ImmediateItem", tr("Immediate"), [this] { runSelectedNow(); });
    add("RefreshItem", tr("Refresh"), [this] { mController->ReloadSchedules(); });
    add("StopTransferItem", tr("Stop Transfer"), [this] { stopTransfer(); });
    add("DeleteItem", tr("Delete"), [this] { deleteSelected(); });
    add("HelpItem", tr("Help"), [this] { mController->schedulerHelp(); });
    layout->addWidget(mToolBar);

    mTable = new ZPGradientSelectionTableView(0, kColumns, this);
    mTable->setObjectName(QStringLiteral("schedulerSummaryTV"));
    mTable->setHorizontalHeaderLabels(
        {tr("Account"), tr("Backup Type"), tr("Frequency"), tr("Next Schedule"), tr("Status")});
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->verticalHeader()->hide();
    mTable->setWordWrap(false);
    auto *body = new QHBoxLayout;
    body->addWidget(mTable, 3);
    mPanel = new ScheduleDetailPanel(mController, this);
    body->addWidget(mPanel, 2);
    layout->addLayout(body);
    mSheet = new ScheduleEditSheet(mController, this);
    connect(mSheet, &QDialog::finished, mController, &MonitorSchedulerController::startRefreshTimer);
    connect(mTable, &QTableWidget::itemSelectionChanged, this, &SchedulerListWindow::selectionChanged);
    // The table's own menu: stop the selected running job.
    mTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    QAction *stop = new QAction(tr("Stop the scheduled job"), mTable);
    stop->setObjectName(QStringLiteral("stopScheduleFromMenu"));
    mTable->addAction(stop);
    connect(stop, &QAction::triggered, this, [this] { mController->stopScheduleFromMenu(selectedItem()); });
    connect(mTable, &QTableWidget::itemSelectionChanged, stop, [this, stop] {
        stop->setEnabled(MonitorSchedulerController::validateMenuItem(true, selectedItem(), true));
    });
    stop->setEnabled(false);
    resize(1100, 460);
    closeOnEscape(this);

    connect(mController, &MonitorSchedulerController::schedulesChanged, this, &SchedulerListWindow::reload);
    mController->setSortedByTime(true);
    reload();
}

int SchedulerListWindow::selectedRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = mTable->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void SchedulerListWindow::reload()
{
    // The selection follows its job, not its row: a run moves a job's next time and so its place
    // in the list, and the panel must go on showing the job that is highlighted.
    const std::optional<QuarvelScheduleItem> remembered = selectedItem();
    const MonitorSchedulerController::Items items = mController->arrangedSchedules();
    {
        // Rows are rebuilt in place; the selection is set again below, once they all stand.
        const QSignalBlocker quiet(mTable);
        mRows = items;
        mTable->setRowCount(int(items.size()));
        using Form = QuarvelScheduleItem::Form;
        for (int row = 0; row < items.size(); ++row) {
            const QuarvelScheduleItem &item = items.at(row);
            const QStringList texts{item.username(), item.backupTypeString(Form::Monitor),
                                    item.frequencyString(Form::Monitor), item.scheduleTimeString(Form::Monitor),
                                    item.statusString(Form::Monitor)};
            for (int column = 0; column < kColumns; ++column)
                mTable->setItem(row, column, new QTableWidgetItem(texts.at(column)));
        }
        mTable->resizeColumnsToContents();
    }
    if (!remembered) {
        // With nothing chosen the editor would offer defaults that no job has, and save them: it
        // shows the first job instead.
        if (!items.isEmpty() && selectedRow() < 0)
            mTable->selectRow(0);
        if (mPanel->shownItem() != selectedItem())
            selectionChanged();
        return;
    }
    const auto sameJob = [&](const QuarvelScheduleItem &item) {
        return item.username() == remembered->username() && item.scheduleType() == remembered->scheduleType() &&
               item.backupType() == remembered->backupType() &&
               (item.frequency() == QuarvelScheduleItem::Immediate) ==
                   (remembered->frequency() == QuarvelScheduleItem::Immediate);
    };
    qsizetype row = items.indexOf(*remembered);
    if (row < 0)
        row = std::find_if(items.cbegin(), items.cend(), sameJob) - items.cbegin();
    if (row < items.size())
        mTable->selectRow(int(row));
    else
        mTable->clearSelection();
    // A job whose row stayed put but whose values changed is shown afresh too.
    if (mPanel->shownItem() != selectedItem())
        selectionChanged();
}

std::optional<QuarvelScheduleItem> SchedulerListWindow::selectedItem() const
{
    const int row = selectedRow();
    return row >= 0 && row < mRows.size() ? std::optional(mRows.at(row)) : std::nullopt;
}

void SchedulerListWindow::selectionChanged()
{
    mPanel->showItem(selectedItem());
}

void SchedulerListWindow::editSelected()
{
    const int row = selectedRow();
    const MonitorSchedulerController::Items items = mController->arrangedSchedules();
    if (row < 0 || row >= items.size()) {
        if (!items.isEmpty() && mController->alerts())
            mController->alerts()->displayWindowWithAlertMsg(tr("Select the scheduled job that you wish to edit."));
        return;
    }
    const QuarvelScheduleItem item = items.at(row);
    if (!mController->mayEdit(item))
        return;
    mController->stopRefreshTimer();
    const bool editOnce = item.frequency() == QuarvelScheduleItem::Immediate &&
                          std::count_if(items.cbegin(), items.cend(), [&](const QuarvelScheduleItem &other) {
                              return other.quarvelUserName() == item.quarvelUserName();
                          }) > 1;
    mSheet->setScheduledJobFields(item, editOnce);
    mSheet->open();
}

void SchedulerListWindow::deleteSelected()
{
    QList<int> rows;
    for (const QTableWidgetSelectionRange &range : mTable->selectedRanges()) {
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            rows << row;
    }
    const MonitorSchedulerController::Items items = mController->arrangedSchedules();
    MonitorAlerts *alerts = mController->alerts();
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int row) { return row >= items.size(); }), rows.end());
    if (rows.isEmpty()) {
        if (!items.isEmpty() && alerts)
            alerts->displayWindowWithAlertMsg(tr("Select a scheduled job that you wish to delete."));
        return;
    }
    // A running job is never deleted from under the engine.
    if (std::any_of(rows.cbegin(), rows.cend(),
                    [&](int row) { return items.at(row).status() == QuarvelScheduleItem::InProgress; })) {
        if (alerts)
            alerts->displayWindowWithAlertMsg(tr("You cannot delete a scheduled job which is in progress."));
        return;
    }
    // "No" is the default and what Escape or closing the question give; only the "Yes" button deletes.
    if (!alerts || alerts->ask(SchedulerFilePaths::applicationName(),
                               tr("Are you sure you wish to delete the Scheduled job?"), tr("No"), tr("Yes"),
                               MonitorAlerts::Harmless::Default) != 0)
        return;
    if (mController->quarvelDeleteSchedulerDeatilsAtIndices(rows))
        mController->writeSchedulerState(QStringLiteral("0"));
}

void SchedulerListWindow::runSelectedNow()
{
    const int row = selectedRow();
    const MonitorSchedulerController::Items items = mController->arrangedSchedules();
    mController->immidiatelyRunSchedule(row >= 0 && row < items.size() ? std::optional(items.at(row)) : std::nullopt,
                                        true);
}

void SchedulerListWindow::stopTransfer()
{
    mController->stopRunningScheduleAt(selectedRow());
}

void SchedulerListWindow::showEvent(QShowEvent *event)
{
    // Over the application's main window as last saved, else in the middle of the screen; the
    // window manager may have no placement of its own and would leave it in the corner.
    if (!event->spontaneous())
        ZPUtilityWindows::placeOverMainWindow(this);
    mController->startRefreshTimer();
    QWidget::showEvent(event);
}

bool SchedulerListWindow::canCloseAllWindows()
{
    if (!mSheet || !mSheet->isEditingSchedule())
        return true;
    MonitorAlerts *alerts = mController->alerts();
    const int answer =
        alerts ? alerts->ask(SchedulerFilePaths::applicationName(),
                             ZPLocalizedString(QStringLiteral(
                                 "You cannot edit a scheduled job which is currently in progress.")),
                             tr("OK"), QString(), MonitorAlerts::Harmless::Default)
               : 1;
    // Only the button lets the open edit go: anything else keeps it.
    if (answer != 1)
        return false;
    // The open edit goes unsaved.
    mSheet->cancelSchedulerEditWindow();
    return true;
}

void SchedulerListWindow::closeEvent(QCloseEvent *event)
{
    if (!canCloseAllWindows()) {
        event->ignore();
        return;
    }
    mPanel->windowWillClose();
    mController->stopRefreshTimer();
    QWidget::closeEvent(event);
}
