/*
 * Keeps a panel's text in step with the filter of the data set a source shows. Each change signal
 * leads to one method that either appends the row counts or puts the earlier text back.
 */
#include "browse/FilteredCount.h"

#include "db/TDataSet.h"
#include "dbui/TDataSource.h"

#include <QLabel>

using namespace Qt::StringLiterals;

FilteredCount::FilteredCount(TDataSource& source, QLabel& panel, QObject* parent)
    : QObject(parent), source_(&source), panel_(&panel) {
    connect(&source, &TDataSource::dataSetChanged, this, &FilteredCount::follow);
}

QString FilteredCount::text(const QString& before, int shown, int all) {
    return before + u" 筛选：("_s + QString::number(shown) + u"/"_s + QString::number(all) + u")"_s;
}

void FilteredCount::follow() {
    if (!panel_ || !source_)
        return;
    const TDataSet* ds = source_->DataSet();
    if (ds && ds->Active() && ds->Filtered()) {
        // A text not written here becomes the new base. Otherwise the old base stays, so repeated
        // signals replace the counts instead of piling them up.
        if (!showing_ || panel_->text() != written_)
            before_ = panel_->text();
        showing_ = true;
        written_ = text(before_, ds->RecordCount(), ds->StoredRecordCount());
        panel_->setText(written_);
        return;
    }
    if (!std::exchange(showing_, false))
        return;
    if (panel_->text() == written_)
        panel_->setText(before_);
}
