#pragma once

#include "dbui/ExportChoice.h"

#include <vector>

class QWidget;
class TDataSet;
class TDataSource;

// Exporting the rows a grid shows, all of them in the order shown, with the user watching.
namespace GridExport {

// Saves what is typed into the grid, asks for the file and format, and exports `columns` (those
// the grid shows, in its order; empty for all). Every outcome is told to the user here.
void exportShown(QWidget* parent, TDataSource& source, const std::vector<int>& columns = {});

// Writes `rows` as `choice` says while a progress window offers to stop. The window answers
// meanwhile; should the rows change under the export, it stops. Answers whether the file was
// written; a failure is shown in a message box, a stop by the user is not.
bool exportRows(QWidget* parent, const TDataSet& rows, const ExportChoice& choice,
                const std::vector<int>& columns = {});

} // namespace GridExport
