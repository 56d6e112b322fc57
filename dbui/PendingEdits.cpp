/*
 * Walks the connection's data sets, posts what is pending, and lets the user decide about each
 * edit the database refuses.
 */
#include "dbui/PendingEdits.h"

#include "db/DbError.h"
#include "db/TADOConnection.h"
#include "db/TDataSet.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace {

// No is the default button, so a hasty Enter keeps the edits.
bool discardAfterRefusal(QWidget* parent, const DbError& refusal) {
    return QMessageBox::question(parent, u"确认"_s,
                                 u"当前记录的修改没有能保存：\n"_s + refusal.text() +
                                     u"\n\n放弃这些修改，连接新的数据库吗？"_s,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

bool settlePendingEdits(TADOConnection& connection, QWidget* parent) {
    for (TDataSet* dataSet : connection.dataSets()) {
        const DataSetState state = dataSet->State();
        if (state != DataSetState::Edit && state != DataSetState::Insert)
            continue;
        try {
            dataSet->CheckBrowseMode();
        } catch (const DbError& refusal) {
            // Stops at the first No: data sets already posted or cancelled stay so, and later ones
            // are not touched.
            if (!discardAfterRefusal(parent, refusal))
                return false;
            dataSet->Cancel();
        }
    }
    return true;
}
