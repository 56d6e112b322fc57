#pragma once

#include "dbui/ExportChoice.h"

#include <QFileDialog>

class QCheckBox;

// Asks where to export to and in which format: a save dialog offering CSV and Excel files, with
// a box for the byte-order mark that only CSV files have.
class ExportDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit ExportDialog(QWidget* parent = nullptr);

    // What was chosen: the format follows the file's suffix where it names one of the two,
    // else the chosen filter.
    ExportChoice choice() const;
    QCheckBox* byteOrderMarkBox() const { return byteOrderMark_; }

    static QString csvFilter();
    static QString xlsxFilter();

private:
    void followFilter(const QString& filter);

    QCheckBox* byteOrderMark_;
};
