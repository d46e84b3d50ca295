#include "app/onlinebackup/ExcludeViewController.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/FileSystemController.h"
#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "app/views/AlertPaneWindowController.h"
#include "app/views/UnsentRequestAlert.h"
#include "common/platform/ConsoleUser.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString kLockTip = QStringLiteral(
    "This option has been locked by Administrator. Contact your Administrator to unlock it.");

QString localized(const QString &text)
{
    return ZPLocalizedString(text);
}

QTableWidget *makeTable(QWidget *parent, const QString &name)
{
    auto *table = new QTableWidget(0, 2, parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels({localized(QStringLiteral("State")), localized(QStringLiteral("Path"))});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    return table;
}

int selectedRow(const QTableWidget *table)
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A name as the list compares it: without case and without accents ("Café" is "cafe").
QString matchForm(const QString &name)
{
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            bare.append(c);
    return bare.toCaseFolded();
}

} // namespace

ExcludeViewController::ExcludeViewController(OnlineBackupHost &host, QWidget *parent) : QWidget(parent), mHost(host)
{
    setObjectName(QStringLiteral("ExcludeViewController"));
    auto *layout = new QVBoxLayout(this);
    auto *choice = new QHBoxLayout;
    mRadios = new QButtonGroup(this);
    auto *full = new QRadioButton(localized(QStringLiteral("Full Path")), this);
    auto *partial = new QRadioButton(localized(QStringLiteral("Partial Name")), this);
    mRadios->addButton(full, 0);
    mRadios->addButton(partial, 1);
    full->setChecked(true);
    choice->addWidget(full);
    choice->addWidget(partial);
    choice->addStretch();
    layout->addLayout(choice);

    mFullTable = makeTable(this, QStringLiteral("mExcludeFilesTableView"));
    mPartialTable = makeTable(this, QStringLiteral("mPartialExcludeListTableView"));
    mPartialTable->hide();
    layout->addWidget(mFullTable);
    layout->addWidget(mPartialTable);

    auto *buttons = new QHBoxLayout;
    mAddFull = new QPushButton(QStringLiteral("+"), this);
    mRemoveFull = new QPushButton(QStringLiteral("-"), this);
    mAddPartial = new QPushButton(QStringLiteral("+"), this);
    mRemovePartial = new QPushButton(QStringLiteral("-"), this);
    mAddPartial->hide();
    mRemovePartial->hide();
    for (QPushButton *button : {mAddFull, mRemoveFull, mAddPartial, mRemovePartial})
        buttons->addWidget(button);
    buttons->addStretch();
    mHiddenBox = new QCheckBox(localized(QStringLiteral("Exclude hidden files")), this);
    buttons->addWidget(mHiddenBox);
    mLockIcon = new QLabel(this);
    mLockIcon->setObjectName(QStringLiteral("excludeLockIcon"));
    mLockIcon->setText(QStringLiteral("\U0001F512"));
    mLockIcon->hide();
    buttons->addWidget(mLockIcon);
    mSaveButton = new QPushButton(localized(QStringLiteral("Save")), this);
    mSaveButton->setObjectName(QStringLiteral("ExcludeSaveSettings"));
    buttons->addWidget(mSaveButton);
    layout->addLayout(buttons);
    mRemoveFull->setEnabled(false);
    mRemovePartial->setEnabled(false);

    connect(mRadios, &QButtonGroup::idClicked, this, [this](int id) { changePathView(id); });
    connect(mAddFull, &QPushButton::clicked, this, [this] {
        auto *dialog = new QFileDialog(window(), localized(QStringLiteral("Exclude")));
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &files) { addToExclusionList(files); });
        dialog->open();
    });
    connect(mRemoveFull, &QPushButton::clicked, this, &ExcludeViewController::removeFilesFromExclusionList);
    connect(mAddPartial, &QPushButton::clicked, this, &ExcludeViewController::addPartialPathToExclusionList);
    connect(mRemovePartial, &QPushButton::clicked, this, &ExcludeViewController::removePartialPathFromExclusionList);
    connect(mSaveButton, &QPushButton::clicked, this, &ExcludeViewController::saveExcludeViewSettings);
    connect(mHiddenBox, &QCheckBox::clicked, this, [this] { markChanged(); });
    for (QTableWidget *table : {mFullTable, mPartialTable}) {
        table->installEventFilter(this);
        connect(table, &QTableWidget::itemSelectionChanged, this, &ExcludeViewController::updateButtons);
        connect(table, &QTableWidget::itemChanged, this, [this, table](QTableWidgetItem *item) {
            if (mFilling)
                return;
            if (item->column() == StateColumn)
                toggleCheckBoxState(table, item->row());
            else if (table == mPartialTable)
                renamePartialEntry(item->row(), item->text());
        });
    }
}

ExcludeSettings ExcludeViewController::settings() const
{
    auto *catalogue = QVSupportFileManager::idFileManager();
    return ExcludeSettings(
        {catalogue->pathForApplicationFile(ApplicationFile::AppDefaultSettings),
         StandardPath::standardize(ZPLocalizedString(QStringLiteral("MonitorPreferenceFile"))),
         mHome.isEmpty() ? QDir::homePath() : mHome},
        mHost.accountName());
}

QString ExcludeViewController::applicationName() const
{
    return ZPUtilityBase::applicationName();
}

bool ExcludeViewController::isDefaultFullPath(const QString &name) const
{
    return ExcludeSettings::defaultSystemPaths().contains(name) || settings().profileDefaultPaths().contains(name);
}

bool ExcludeViewController::isDefaultPartialName(const QString &name) const
{
    return ExcludeSettings::defaultPartialNames(applicationName()).contains(name);
}

int ExcludeViewController::shownList() const
{
    return mRadios->checkedId() == 1 ? 1 : 0;
}

// ---- Loading

void ExcludeViewController::fetchPreferenceValuesFromFile()
{
    settings().fetchPreferenceValuesFromFile();
}

void ExcludeViewController::loadExcludePreference()
{
    bool hidden = true;
    mExcludeFileDataSource = settings().loadFullPaths(&hidden, ZPUtility::shouldExcludeSystemFiles());
    mHiddenBox->setChecked(hidden);
    reloadFullTable();
}

void ExcludeViewController::loadPartialExcludePreference()
{
    const QStringList onlineSet = BackupSetFiles::readArray(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::BackupsetPath));
    mPartialEntries = settings().loadPartialNames(applicationName(), onlineSet);
    reloadPartialTable();
}

void ExcludeViewController::loadExcludeSet()
{
    fetchPreferenceValuesFromFile();
    loadExcludePreference();
    mRemoveFull->setEnabled(false);
    loadPartialExcludePreference();
    mRemovePartial->setEnabled(false);
}

void ExcludeViewController::loadTableViews()
{
    mAddFull->setEnabled(true);
    mHiddenBox->setEnabled(true);
    mFullTable->setEnabled(true);
    mPartialTable->setEnabled(true);
    mAddPartial->setEnabled(mSaveButton->isEnabled() && !mPartialLocked);
    reloadFullTable();
    reloadPartialTable();
}

void ExcludeViewController::addRemoveFileToExclude()
{
    loadExcludePreference();
}

void ExcludeViewController::reloadFullTable()
{
    mFilling = true;
    const bool systemLocked = ZPUtility::shouldExcludeSystemFiles();
    mFullTable->setRowCount(int(mExcludeFileDataSource.size()));
    for (int row = 0; row < mExcludeFileDataSource.size(); ++row) {
        const SourceListNode &node = mExcludeFileDataSource.at(row);
        auto *state = new QTableWidgetItem;
        Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
        if (!(systemLocked && ExcludeSettings::defaultSystemPaths().contains(node.name)))
            flags |= Qt::ItemIsEnabled;
        state->setFlags(flags);
        state->setCheckState(node.state ? Qt::Checked : Qt::Unchecked);
        mFullTable->setItem(row, StateColumn, state);
        auto *name = new QTableWidgetItem(node.name);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        mFullTable->setItem(row, PathColumn, name);
    }
    mFilling = false;
}

void ExcludeViewController::reloadPartialTable()
{
    mFilling = true;
    mPartialTable->setRowCount(int(mPartialEntries.size()));
    for (int row = 0; row < mPartialEntries.size(); ++row) {
        const SourceListNode &node = mPartialEntries.at(row);
        const bool editable = !mPartialLocked;
        auto *state = new QTableWidgetItem;
        state->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable |
                        (editable ? Qt::ItemIsEnabled : Qt::NoItemFlags));
        state->setCheckState(node.state ? Qt::Checked : Qt::Unchecked);
        mPartialTable->setItem(row, StateColumn, state);
        auto *name = new QTableWidgetItem(node.name);
        Qt::ItemFlags flags = Qt::ItemIsSelectable;
        if (!isDefaultPartialName(node.name)) {
            flags |= Qt::ItemIsEnabled;
            if (editable)
                flags |= Qt::ItemIsEditable;
        }
        name->setFlags(flags);
        mPartialTable->setItem(row, PathColumn, name);
    }
    mFilling = false;
}

// ---- Editing

void ExcludeViewController::markChanged()
{
    mChanged = true;
    if (mSettingsView)
        mSettingsView->setIsDirtyWindow(true);
}

void ExcludeViewController::addToExclusionList(const QStringList &paths)
{
    if (paths.isEmpty() || FileSystemController::lockExcludeDetail())
        return;
    for (const QString &path : paths) {
        const QString wanted = matchForm(path);
        auto match = std::find_if(mExcludeFileDataSource.begin(), mExcludeFileDataSource.end(),
                                  [&](const SourceListNode &node) { return matchForm(node.name) == wanted; });
        if (match != mExcludeFileDataSource.end())
            match->state = 1;
        else
            mExcludeFileDataSource.append({path, 1, !QFileInfo(path).isDir()});
    }
    std::stable_sort(mExcludeFileDataSource.begin(), mExcludeFileDataSource.end(), SourceListNode::folderFirst);
    reloadFullTable();
    markChanged();
    emit mainAppAddRemoveFileToExclude(QStringLiteral("add"), {{QStringLiteral("add"), paths}});
}

bool ExcludeViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == mFullTable || watched == mPartialTable)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            // The keys remove as the remove buttons do: a default exclusion stays in the list.
            if (watched == mFullTable)
                removeFilesFromExclusionList();
            else
                removePartialPathFromExclusionList();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ExcludeViewController::removeFilesFromExclusionList()
{
    const int row = selectedRow(mFullTable);
    if (row < 0 || FileSystemController::lockExcludeDetail() ||
        isDefaultFullPath(mExcludeFileDataSource.at(row).name))
        return;
    deleteItemFromTableView(mFullTable);
}

void ExcludeViewController::deleteItemFromTableView(QTableWidget *table)
{
    const int row = selectedRow(table);
    if (row < 0 || FileSystemController::lockExcludeDetail())
        return;
    if (table == mFullTable) {
        const QString name = mExcludeFileDataSource.takeAt(row).name;
        mFullTable->clearSelection();
        reloadFullTable();
        markChanged();
        emit mainAppAddRemoveFileToExclude(QStringLiteral("Remove"), {{QStringLiteral("Remove"), name}});
    } else if (table == mPartialTable) {
        if (mPartialEntries.at(row).name == localized(QStringLiteral("New Item")))
            mAddPartial->setEnabled(true);
        mPartialEntries.removeAt(row);
        mPartialTable->clearSelection();
        reloadPartialTable();
        markChanged();
        sendPartialExcludeSetToMainApp();
    }
    updateButtons();
}

void ExcludeViewController::removePartialPathFromExclusionList()
{
    const int row = selectedRow(mPartialTable);
    if (row < 0 || isDefaultPartialName(mPartialEntries.at(row).name))
        return;
    deleteItemFromTableView(mPartialTable);
}

void ExcludeViewController::toggleCheckBoxState(QTableWidget *table, int row)
{
    const bool locked = FileSystemController::lockExcludeDetail();
    if (table == mFullTable && row >= 0 && row < mExcludeFileDataSource.size() && !locked) {
        SourceListNode &node = mExcludeFileDataSource[row];
        if (node.state)
            emit mainAppAddRemoveFileToExclude(QStringLiteral("Remove"), {{QStringLiteral("Remove"), node.name}});
        else
            emit mainAppAddRemoveFileToExclude(QStringLiteral("add"), {{QStringLiteral("add"), QStringList{node.name}}});
        node.state = node.state ? 0 : 1;
        markChanged();
    } else if (table == mPartialTable && row >= 0 && row < mPartialEntries.size() && !locked) {
        mPartialEntries[row].state = mPartialEntries[row].state ? 0 : 1;
        markChanged();
        sendPartialExcludeSetToMainApp();
    }
    // A refused tick goes back to the stored state.
    QTimer::singleShot(0, this, [this, table] { table == mFullTable ? reloadFullTable() : reloadPartialTable(); });
}

void ExcludeViewController::addPartialPathToExclusionList()
{
    if (mPartialLocked || FileSystemController::lockExcludeDetail())
        return;
    const QString newItem = localized(QStringLiteral("New Item"));
    int row = -1;
    for (int i = 0; i < mPartialEntries.size(); ++i) {
        if (mPartialEntries.at(i).name == newItem)
            row = i;
    }
    if (row < 0) {
        mPartialEntries.append({newItem, 1, false});
        row = int(mPartialEntries.size()) - 1;
        reloadPartialTable();
        markChanged();
    }
    mPartialTable->clearSelection();
    if (QTableWidgetItem *item = mPartialTable->item(row, PathColumn); item && isVisible())
        mPartialTable->editItem(item);
    sendPartialExcludeSetToMainApp();
}

void ExcludeViewController::renamePartialEntry(int row, const QString &text)
{
    if (row < 0 || row >= mPartialEntries.size() || mPartialLocked || FileSystemController::lockExcludeDetail()) {
        reloadPartialTable();
        return;
    }
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        const bool taken = std::any_of(mPartialEntries.cbegin(), mPartialEntries.cend(),
                                       [&](const SourceListNode &node) { return node.name == text; });
        if (!taken && mPartialEntries.at(row).name != text) {
            mPartialEntries[row].name = text;
            markChanged();
        }
        if (mLockIcon->isHidden())
            mAddPartial->setEnabled(true);
    }
    QTimer::singleShot(0, this, [this] { reloadPartialTable(); });
    sendPartialExcludeSetToMainApp();
}

void ExcludeViewController::sendPartialExcludeSetToMainApp()
{
    QStringList patterns;
    for (const SourceListNode &node : mPartialEntries) {
        if (!node.state)
            continue;
        const QString pattern = escapedPattern(node.name);
        if (!pattern.isEmpty())
            patterns.append(pattern);
    }
    emit mainAppAddRemoveFileToExclude(QStringLiteral("PartialExcludeSet"), {{QStringLiteral("PartialExcludeSet"), patterns}});
}

void ExcludeViewController::updateButtons()
{
    const int full = selectedRow(mFullTable);
    mRemoveFull->setEnabled(full >= 0 && !isDefaultFullPath(mExcludeFileDataSource.at(full).name));
    const int partial = selectedRow(mPartialTable);
    mRemovePartial->setEnabled(partial >= 0 && !isDefaultPartialName(mPartialEntries.at(partial).name) &&
                               !mPartialLocked);
    mAddPartial->setEnabled(!mPartialLocked);
}

// ---- Lock and list choice

void ExcludeViewController::changePathView(int tag)
{
    if (tag >= 0) {
        if (QAbstractButton *button = mRadios->button(tag))
            button->setChecked(true);
    }
    const bool partial = shownList() == 1;
    mPartialTable->setVisible(partial);
    mAddPartial->setVisible(partial);
    mRemovePartial->setVisible(partial);
    mFullTable->setVisible(!partial);
    mAddFull->setVisible(!partial);
    mRemoveFull->setVisible(!partial);
    mFullTable->clearSelection();
    mPartialTable->clearSelection();
    lockExcludeDetails();
    if (tag == 1)
        mAddPartial->setEnabled(mSaveButton->isEnabled());
}

void ExcludeViewController::lockExcludeDetails()
{
    const QVariantMap locks = PropertyList::readDictionary(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::lockDetailsPath));
    if (locks.contains(QStringLiteral("exclude")) && shownList() == 1) {
        const bool locked = locks.value(QStringLiteral("exclude")).toBool();
        const QString tip = locked ? localized(kLockTip) : QString();
        mSaveButton->setToolTip(tip);
        mLockIcon->setToolTip(tip);
        mLockIcon->setVisible(locked);
        mSaveButton->setEnabled(!locked);
        mPartialLocked = locked;
    } else {
        mSaveButton->setToolTip(QString());
        mPartialLocked = false;
        mLockIcon->hide();
    }
    reloadPartialTable();
    updateButtons();
}

void ExcludeViewController::setSaveButtonEnabled(bool enabled)
{
    mSaveButton->setEnabled(enabled && !FileSystemController::lockExcludeDetail());
    loadTableViews();
}

void ExcludeViewController::dismissSaveChanges()
{
    mSaveButton->setEnabled(!FileSystemController::lockExcludeDetail());
}

void ExcludeViewController::enableSaveLater()
{
    QTimer::singleShot(1000, this, [this] { dismissSaveChanges(); });
}

// ---- Saving

void ExcludeViewController::saveExcludePreference()
{
    if (FileSystemController::lockExcludeDetail())
        return;
    if (!settings().save(mHiddenBox->isChecked(), mExcludeFileDataSource, mPartialEntries))
        ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(
            QStringLiteral("Exclusion settings could not be written"), true);
}

void ExcludeViewController::sendExcludeChanged()
{
    UnsentRequestAlert::send(
        UnsentRequestAlert::savedChange([this] {
            return mHost.sendData(
                {{QStringLiteral("type"), QStringLiteral("ExcludeChanged")},
                 {QStringLiteral("data"),
                  QVariantMap{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                              {QStringLiteral("UserName"), mHost.accountName()}}}},
                0);
        }),
        mHost.alertPresenter());
}

void ExcludeViewController::requestEnumeration()
{
    if (!mBackupView)
        return;
    mBackupView->setEnumNow(true);
    mBackupView->setIsCallFromSetting(true);
    mBackupView->startEnumerationForFiles({QStringLiteral("ExcludeSettings")});
}

void ExcludeViewController::saveExcludeSettings()
{
    reloadPartialTable();
    if (FileSystemController::lockExcludeDetail())
        return;
    bool announce = false;
    bool enumerate = false;
    if (mChanged) {
        mChanged = false;
        if (ZPUtilityBase::isDedupServer()) {
            if (mBackupView && !mBackupView->isCDPOfDedup() && mBackupView->isAnyBackupRinning()) {
                AlertPaneWindowController panel(mHost.alertPresenter(), localized(QStringLiteral("Yes")),
                                                localized(QStringLiteral("No")));
                panel.harmless(QVAlertButton::Alternate);
                const int answer = panel.displayMessage(
                    localized(QStringLiteral("Backup is in progress. Click on 'Yes' if you wish to restart the ongoing "
                                             "backup and save exclude settings. Click 'No' otherwise.")),
                    ZPLocalizedString(QStringLiteral("ApplicationFullName")), true);
                if (answer != 1) {
                    loadExcludeSet();
                    return;
                }
            }
            enumerate = true;
        }
        announce = true;
    }
    reloadFullTable();
    if (mSettingsView)
        mSettingsView->setIsDirtyWindow(false);
    // Written before anyone is told, so the engine and the walk never read the old settings.
    saveExcludePreference();
    if (enumerate)
        requestEnumeration();
    if (announce)
        sendExcludeChanged();
    enableSaveLater();
}

void ExcludeViewController::saveExcludeViewSettings()
{
    if (FileSystemController::lockExcludeDetail())
        return;
    mSaveButton->setEnabled(false);
    reloadFullTable();
    reloadPartialTable();
    saveExcludePreference();
    mChanged = false;
    mHost.updateDetailsServer(QStringLiteral("Settings"));
    if (ZPUtilityBase::isDedupUser())
        requestEnumeration();
    sendExcludeChanged();
    enableSaveLater();
}

void ExcludeViewController::followTree(FileSystemController *tree)
{
    connect(this, &ExcludeViewController::mainAppAddRemoveFileToExclude, tree, &FileSystemController::ExlucdeFiles);
    connect(tree, &FileSystemController::exclusionWritten, this, &ExcludeViewController::addRemoveFileToExclude);
}
