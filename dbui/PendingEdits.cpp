#include "dbui/PendingEdits.h"

#include "db/DbError.h"
#include "db/TADOConnection.h"
#include "db/TDataSet.h"

#include <QMessageBox>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

bool discardAfterRefusal(QWidget* parent, const QString& refusal) {
    return QMessageBox::question(parent, u"确认"_s,
                                 u"当前记录的修改没有能保存：\n"_s + refusal +
                                     u"\n\n放弃这些修改，连接新的数据库吗？"_s,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

void settlePendingEdits(TADOConnection& connection, QWidget* parent, std::function<void()> next) {
    const QPointer<QWidget> asking(parent);
    for (TDataSet* dataSet : connection.dataSets()) {
        const DataSetState state = dataSet->State();
        if (state != DataSetState::Edit && state != DataSetState::Insert)
            continue;
        const QPointer<TDataSet> pending(dataSet);
        // The rest follows this one's answer.
        const auto goOn = [&connection, asking, next] {
            settlePendingEdits(connection, asking, next);
        };
        try {
            dataSet->CheckBrowseModeThen(goOn, [asking, pending, goOn](const QString& refusal) {
                if (!discardAfterRefusal(asking, refusal))
                    return;
                if (pending)
                    pending->Cancel();
                goOn();
            });
        } catch (const DbError& refusal) {
            if (!discardAfterRefusal(parent, refusal.text()))
                return;
            dataSet->Cancel();
            continue;
        }
        return;
    }
    next();
}
