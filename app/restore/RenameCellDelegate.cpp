#include "app/restore/RenameCellDelegate.h"

#include "app/restore/RestoreRenameFlow.h"

#include <QLineEdit>
#include <QValidator>

namespace {

// A change that brings in a forbidden character is refused whole: the text stays as it was.
class StoredNameValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        return RestoreRenameFlow::hasForbiddenCharacter(input) ? Invalid : Acceptable;
    }
};

} // namespace

QWidget *RenameCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("renameCell"));
    editor->setValidator(new StoredNameValidator(editor));
    return editor;
}
