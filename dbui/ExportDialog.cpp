/*
 * Builds the save dialog and turns what the user left in it into an ExportChoice. The filter in
 * use drives two things through followFilter(): the suffix added to a name typed without one, and
 * whether the byte-order mark box can be ticked. choice() reads the dialog's present state and
 * stores nothing.
 */
#include "dbui/ExportDialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>

using namespace Qt::StringLiterals;

QString ExportDialog::csvFilter() {
    return u"CSV 文件 (*.csv)"_s;
}

QString ExportDialog::xlsxFilter() {
    return u"Excel 工作簿 (*.xlsx)"_s;
}

ExportDialog::ExportDialog(QWidget* parent)
    : QFileDialog(parent, u"导出"_s),
      byteOrderMark_(
          new QCheckBox(u"CSV 文件开头写入字节顺序标记（BOM），电子表格程序据此正确显示中文"_s)) {
    setObjectName(u"ExportDialog"_s);
    byteOrderMark_->setObjectName(u"byteOrderMark"_s);
    byteOrderMark_->setChecked(true);
    // Qt's own dialog, which has room for the box below its fields, the same on every desktop.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters({csvFilter(), xlsxFilter()});
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(byteOrderMark_, grid->rowCount(), 0, 1, grid->columnCount());
    connect(this, &QFileDialog::filterSelected, this, &ExportDialog::followFilter);
    selectNameFilter(csvFilter());
    // filterSelected reports the user's selection, not one made in code, so the first state is set
    // by hand.
    followFilter(csvFilter());
}

void ExportDialog::followFilter(const QString& filter) {
    const bool csv = filter == csvFilter();
    setDefaultSuffix(csv ? u"csv"_s : u"xlsx"_s);
    byteOrderMark_->setEnabled(csv);
}

ExportChoice ExportDialog::choice() const {
    ExportChoice c;
    c.path = selectedFiles().value(0);
    // The suffix outranks the filter: "Report.XLSX" is a workbook even under the CSV filter, while
    // "data.txt" takes the filter's format.
    const QString suffix = QFileInfo(c.path).suffix().toLower();
    if (suffix == u"xlsx"_s)
        c.format = ExportFormat::Xlsx;
    else if (suffix == u"csv"_s)
        c.format = ExportFormat::Csv;
    else
        c.format = selectedNameFilter() == xlsxFilter() ? ExportFormat::Xlsx : ExportFormat::Csv;
    // A disabled box keeps its tick, so the format is tested as well.
    c.byteOrderMark = c.format == ExportFormat::Csv && byteOrderMark_->isChecked();
    return c;
}
