#include "connect/AccessChooser.h"

#include "connect/ConnectSequence.h"
#include "connect/ConnectionKind.h"

#include <QFileDialog>

using namespace Qt::StringLiterals;

QFileDialog* newAccessFileDialog(QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(u"OpenDialog1"_s);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, so that it is the same, and in Chinese, on every desktop. The filters
    // show only their names: "*.mdb" and "*.*", the latter listing every file.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters({u"*.mdb (*.mdb)"_s, u"*.* (*)"_s});
    return dialog;
}

void chooseAccessDatabase(QFileDialog& dialog, ConnectingWindow& window) {
    dialog.selectNameFilter(dialog.nameFilters().constFirst());
    dialog.selectFile(u"*.mdb"_s);
    if (dialog.exec() != QDialog::Accepted)
        return;
    openAccessDatabase(dialog.selectedFiles().value(0), window);
}

void openAccessDatabase(const QString& file, ConnectingWindow& window) {
    runConnectSequence(window, accessConnection(file));
}
