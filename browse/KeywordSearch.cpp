#include "browse/KeywordSearch.h"

#include "browse/BrowseTarget.h"
#include "browse/TableView.h"
#include "db/LikePattern.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "dbui/CellText.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDataSource.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

const QChar likeEscape = u'!';

// Matched as the grid's editor shows it; binary values never match.
bool valueMatches(const LikePattern& pattern, const QVariant& value) {
    return !value.isNull() && value.typeId() != QMetaType::QByteArray &&
           pattern.matches(CellText::edit(value));
}

void prepareSearch(const BrowseTarget& t, const QString& field, const QString& keyword) {
    const DriverTraits& traits = t.ADOConnection1.traits();
    // Only a table opened successfully enables the search, so its name is the one the
    // command text shows.
    const QString table = t.ADOTable1.TableName();
    const SqlDialect dialect = t.ADOConnection1.dialect();
    QString sql = dialect.selectAll(table);
    if (traits.supportsParameters) {
        // An escape character of the statement's own choosing: without one, some servers take
        // the backslash for theirs, and the keyword's backslashes would vanish.
        sql = dialect.selectContaining(table, field, likeEscape);
        const QString escaped = QString(keyword).replace(likeEscape, QString(2, likeEscape));
        t.ADOQuery1.setParameters({QVariant(u"%"_s + escaped + u"%"_s)});
    } else {
        const LikePattern pattern(u"%"_s + keyword + u"%"_s);
        t.ADOQuery1.setRowFilter(field, [matcher = pattern](const QVariant& value) {
            return valueMatches(matcher, value);
        });
    }
    t.ADOQuery1.setSQL(sql);
    // Written as users of the source write it, so that it also reads an Access file's saved
    // queries, which its driver cannot.
    t.ADOQuery1.setUsersDialect(true);
    t.ADOQuery1.setUpdateTable(table);
    t.ADOQuery1.setRepeatable(true);
}

} // namespace

void runKeywordSearch(const BrowseTarget& t) {
    const QString field = t.ComboBox1.currentText();
    if (field.isEmpty())
        return;
    t.ADOConnection1.stopWork();
    // What the user typed into the grid is saved first, and a refusal is not the search's to
    // swallow.
    finishShownEditThen(t, [t, field] {
        try {
            t.DataSource1.setDataSet(&t.ADOQuery1);
            t.ADOQuery1.Close();
            t.ADOQuery1.clearStatement();
            prepareSearch(t, field, t.Edit1.text());
            t.ADOQuery1.Open([t](RequestEnd end, const std::exception_ptr&) {
                // The search stays silent on failure, and a cancel has been told already.
                if (end != RequestEnd::Done || !t.ADOQuery1.Active())
                    return;
                t.Panel2.setText(foundRecordsText(t.ADOQuery1.RecordCount()));
                t.DBGrid1.viewport()->update();
            });
        } catch (const std::exception&) {
            // The search stays silent on failure.
        }
    });
}
