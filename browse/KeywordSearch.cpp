#include "browse/KeywordSearch.h"

#include "browse/BrowseTarget.h"
#include "browse/TableView.h"
#include "db/LikePattern.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "db/TADOTable.h"
#include "dbui/BusyCursor.h"
#include "dbui/TDBGrid.h"
#include "dbui/TDataSource.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// The text a value is matched as: what the grid shows, binary values never matching.
bool valueMatches(const LikePattern& pattern, const QVariant& value, FieldStorage storage) {
    if (value.isNull() || storage == FieldStorage::Binary)
        return false;
    if (storage == FieldStorage::Real)
        return pattern.matches(
            QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
    return pattern.matches(value.toString());
}

void prepareSearch(const BrowseTarget& t, const QString& field, const QString& keyword) {
    const DriverTraits& traits = t.ADOConnection1.traits();
    // Only a table opened successfully enables the search, so its name is the one the
    // command text shows.
    const QString table = t.ADOTable1.TableName();
    const QString pattern = u"%"_s + keyword + u"%"_s;
    QString sql = u"SELECT * FROM "_s + traits.quoteIdentifier(table);
    if (traits.supportsParameters) {
        sql += u" WHERE "_s + traits.quoteIdentifier(field) + u" LIKE ?"_s;
        t.ADOQuery1.setParameters({QVariant(pattern)});
    } else {
        t.ADOQuery1.setRowFilter(
            [field, matcher = LikePattern(pattern)](const std::vector<Field>& fields,
                                                    const RowStore& rows, int row) {
                for (std::size_t c = 0; c < fields.size(); ++c) {
                    if (fields[c].name == field)
                        return valueMatches(matcher, rows.value(row, static_cast<int>(c)),
                                            fields[c].storage);
                }
                return false;
            });
    }
    t.ADOQuery1.setSQL(sql);
    t.ADOQuery1.setUpdateTable(table);
    t.ADOQuery1.setRepeatable(true);
}

} // namespace

void runKeywordSearch(const BrowseTarget& t) {
    const QString field = t.ComboBox1.currentText();
    if (field.isEmpty())
        return;
    // What the user typed into the grid is saved first, and a refusal is not the search's to
    // swallow.
    if (TDataSet* shown = t.DataSource1.DataSet())
        finishPendingEdit(*shown);
    try {
        t.DataSource1.setDataSet(&t.ADOQuery1);
        t.ADOQuery1.Close();
        t.ADOQuery1.clearStatement();
        prepareSearch(t, field, t.Edit1.text());
        {
            const BusyCursor busy;
            t.ADOQuery1.Open();
        }
        t.Panel2.setText(u" 共找到记录：("_s + QString::number(t.ADOQuery1.RecordCount()) + u")"_s);
        t.DBGrid1.viewport()->update();
    } catch (const std::exception&) {
        // The search stays silent on failure.
    }
}
