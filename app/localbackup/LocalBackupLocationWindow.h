#pragma once

#include <QDialog>
#include <QTableWidget>
#include <QVariantList>
#include <QVariantMap>

// The modal destination window: one row per known destination, OK applies the selected row,
// Cancel leaves everything as it was.
class LocalBackupLocationWindow : public QDialog {
    Q_OBJECT

public:
    explicit LocalBackupLocationWindow(QWidget *parent = nullptr);

    // Fills the table and selects the row whose path is `current` (none when no row matches).
    void showDestinations(const QVariantList &volumesDetails, const QString &current);
    // The selected entry; empty without a selection.
    QVariantMap selectedEntry() const;
    QTableWidget *volumesTableView() const { return mTable; }

private:
    QTableWidget *mTable;
    QVariantList mDetails;
};
