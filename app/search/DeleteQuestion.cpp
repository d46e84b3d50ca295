#include "app/search/DeleteQuestion.h"

#include "common/platform/ZPLocalizedString.h"

#include <QCoreApplication>

QString deleteQuestionNaming(const QStringList &paths, DeleteKind kind)
{
    constexpr int kNamed = 10;
    QString text = ZPLocalizedString(QStringLiteral("Would you like to delete the selected item(s)?")) +
                   QStringLiteral("\n");
    if (kind == DeleteKind::Forever)
        text += QCoreApplication::translate(
                    "DeleteQuestion", "They are deleted permanently: they cannot be put back or restored.") +
                QStringLiteral("\n");
    for (const QString &path : paths.mid(0, kNamed))
        text += QStringLiteral("\n") + path;
    if (paths.size() > kNamed)
        text += QStringLiteral("\n") + QCoreApplication::translate("DeleteQuestion", "and %n more", nullptr,
                                                                   int(paths.size() - kNamed));
    return text;
}

QVAlertRequest deleteQuestionRequest(const QString &question)
{
    QVAlertRequest request;
    request.message = question;
    request.title = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    request.defaultButton = QStringLiteral("Yes");
    request.alternateButton = QStringLiteral("No");
    request.harmless = QVAlertButton::Alternate;
    request.harmlessIsDefault = true;
    return request;
}

bool askDeleteSelectedItems(QWidget *parent, const std::function<bool(const QString &)> &ask,
                            const QStringList &paths, DeleteKind kind)
{
    const QString question = deleteQuestionNaming(paths, kind);
    if (ask)
        return ask(question);
    QVMessageBoxPresenter presenter(parent);
    return presenter.present(deleteQuestionRequest(question)) == 1;
}
