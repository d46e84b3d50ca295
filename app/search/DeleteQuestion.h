#pragma once

#include "app/views/QVAlertPresenter.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// What a delete does with the items: they go to the account's trash, or leave it for good.
enum class DeleteKind { ToTrash, Forever };

// "Would you like to delete the selected item(s)?" followed by the items it deletes (the first ten,
// then how many more), so a set wider than the user meant shows before it is lost. A delete
// forever says that nothing brings the items back.
QString deleteQuestionNaming(const QStringList &paths, DeleteKind kind = DeleteKind::ToTrash);

// The delete question as the alert panel asks it: "Yes" and "No", where Escape, the close box and
// Enter all answer No.
QVAlertRequest deleteQuestionRequest(const QString &question);

// The delete question naming `paths`: through `ask` when set (the shell's or a test's), else the
// alert panel over `parent`. True for Yes.
bool askDeleteSelectedItems(QWidget *parent, const std::function<bool(const QString &)> &ask,
                            const QStringList &paths, DeleteKind kind = DeleteKind::ToTrash);
