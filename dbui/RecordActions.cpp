/*
 * Wraps steps on a data set in message boxes: questions before, errors after. deleteCurrent shows
 * the full path: check, explain or confirm, then delete through run.
 */
#include "dbui/RecordActions.h"

#include "db/TDataSet.h"
#include "widgets/DefaultErrorHandler.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace RecordActions {

// The handler receives only the text, so the lambda carries the parent window along.
bool run(QWidget* parent, const std::function<void()>& step) {
    return guarded(step, [parent](const QString& text) { RecordActions::showError(parent, text); });
}

void showError(QWidget* parent, const QString& message) {
    // The driver's own words are often English; the lead line says in Chinese what happened.
    QMessageBox::critical(parent, u"错误"_s, u"操作没有完成：\n"_s + message);
}

bool confirmDelete(QWidget* parent) {
    return QMessageBox::question(parent, u"确认"_s, u"删除当前记录吗？"_s,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void deleteCurrent(QWidget* parent, TDataSet& dataSet) {
    // With no current record there is nothing to ask or explain, so it returns silently.
    if (!dataSet.Active() || dataSet.RecNo() < 0 || dataSet.IsEmpty())
        return;
    // Checked before the question, so that nobody confirms a deletion that is then turned down.
    if (const QString why = dataSet.rowChangeReason(); !why.isEmpty()) {
        explainNotEditable(parent, why);
        return;
    }
    if (!confirmDelete(parent))
        return;
    run(parent, [&dataSet] { dataSet.Delete(); });
}

void explainNotEditable(QWidget* parent, const QString& reason) {
    QMessageBox::information(parent, u"不能编辑"_s, reason);
}

} // namespace RecordActions
