#pragma once

#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVariantList>
#include <QVariantMap>

// The modal destination window: one row per known destination, OK applies the selected row,
// Cancel leaves everything as it was. A refresh button asks for another search of Wi-Fi storage
// devices; the indicator turns while one runs.
class LocalBackupLocationWindow : public QDialog {
    Q_OBJECT

public:
    explicit LocalBackupLocationWindow(QWidget *parent = nullptr);

    // Fills the table and selects the row whose path is `current` (none when no row matches).
    void showDestinations(const QVariantList &volumesDetails, const QString &current);
    // The selected entry; empty without a selection.
    QVariantMap selectedEntry() const;
    QTableWidget *volumesTableView() const { return mTable; }
    // Shows the rows again, keeping the selected row's entry selected (or `current` without one).
    void updateDestinations(const QVariantList &volumesDetails, const QString &current);
    void setSearching(bool searching);
    QPushButton *locationRefresh() const { return mRefresh; }
    QProgressBar *refreshIndicator() const { return mIndicator; }

signals:
    void refreshRequested();

private:
    QTableWidget *mTable;
    QPushButton *mRefresh;
    QProgressBar *mIndicator;
    QVariantList mDetails;
};
