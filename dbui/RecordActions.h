#pragma once

#include <QString>
#include <functional>

class QWidget;
class TDataSet;

// The dialogue the grid and the navigator share around acting on a data set. Errors end here:
// no exception travels on into Qt's event dispatch.
namespace RecordActions {

// Runs `step`; a failure is shown in a critical message box. True when the step succeeded.
bool run(QWidget* parent, const std::function<void()>& step);

void showError(QWidget* parent, const QString& message);

// Asks whether to delete the current record; true for Yes.
bool confirmDelete(QWidget* parent);

// Deletes the data set's current record once the user agrees; says why not on a source that
// cannot be written.
void deleteCurrent(QWidget* parent, TDataSet& dataSet);

// Tells the user why a cell or record cannot be changed.
void explainNotEditable(QWidget* parent, const QString& reason);

} // namespace RecordActions
