#pragma once

#include "common/foundation/QuarvelScheduleItem.h"

#include <QWidget>

#include <optional>

class QTableWidget;
class ScheduleDetailPanel;
class ScheduleEditSheet;
class QToolBar;
class MonitorSchedulerController;

// The scheduler window's list: every scheduled job of the user, refreshed from the shared file,
// with the toolbar's refresh, immediate, stop and delete commands.
class SchedulerListWindow : public QWidget {
    Q_OBJECT

public:
    explicit SchedulerListWindow(MonitorSchedulerController *controller, QWidget *parent = nullptr);

    QTableWidget *table() const { return mTable; }
    QToolBar *toolBar() const { return mToolBar; }
    int selectedRow() const;
    std::optional<QuarvelScheduleItem> selectedItem() const;
    void reload();
    // The toolbar's commands on the selected rows.
    void deleteSelected();
    void runSelectedNow();
    void stopTransfer();
    // The Edit command: the sheet for the selected idle job.
    void editSelected();
    ScheduleDetailPanel *detailPanel() const { return mPanel; }
    ScheduleEditSheet *editSheet() const { return mSheet; }
    // False while a job is edited in the sheet and the user keeps it open; otherwise the sheet is
    // closed unsaved and the windows may go.
    bool canCloseAllWindows();

protected:
    void closeEvent(class QCloseEvent *event) override;
    void showEvent(class QShowEvent *event) override;

private:
    MonitorSchedulerController *mController;
    QTableWidget *mTable = nullptr;
    QToolBar *mToolBar = nullptr;
    ScheduleDetailPanel *mPanel = nullptr;
    ScheduleEditSheet *mSheet = nullptr;
    // The jobs as the rows show them.
    QList<QuarvelScheduleItem> mRows;
    void selectionChanged();
};
