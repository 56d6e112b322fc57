#pragma once

class QFileDialog;
class QString;
class QWidget;
class ConnectingWindow;

// The file dialog of the Access chooser: "*.mdb" files first, then all files.
QFileDialog* newAccessFileDialog(QWidget* parent);

// Asks for an Access database file in `dialog` and connects to it. Cancelling changes nothing;
// a file that cannot be opened throws DbError as the connect sequence does.
void chooseAccessDatabase(QFileDialog& dialog, ConnectingWindow& window);

// Connects to the Access database `file` as choosing it in the dialog does; throws DbError as
// the connect sequence does.
void openAccessDatabase(const QString& file, ConnectingWindow& window);
