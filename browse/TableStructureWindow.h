#pragma once

#include "db/ConnectionWorker.h"
#include "db/TableStructure.h"

#include <QWidget>
#include <exception>

class QLabel;
class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TADOConnection;

// The structure of one table of the connection: its columns, its indexes and its definition,
// read on the connection's worker while the window stays usable, each page copyable. A window of
// its own beside the main window, never modal; closing it hides it.
class TableStructureWindow : public QWidget {
    Q_OBJECT
public:
    TableStructureWindow(TADOConnection& connection, QWidget* parent);

    // Empties the window and reads `table`'s structure; a read for another table that has not
    // answered yet is given up.
    void showStructureOf(const QString& table);
    const QString& table() const { return table_; }
    // What the current page shows, as plain text: tab-separated rows under their titles, or the
    // definition.
    QString pageText() const;

    QTabWidget* pages() const { return pages_; }
    QTableWidget* columnsTable() const { return columns_; }
    QTableWidget* indexesTable() const { return indexes_; }
    QPlainTextEdit* definitionText() const { return definition_; }
    QLabel* stateLabel() const { return state_; }
    QLabel* notesLabel() const { return notes_; }
    QPushButton* copyButton() const { return copy_; }

private:
    void clear();
    void fill(const TableStructure& structure);
    void finish(RequestEnd end, const TableStructure& structure, const std::exception_ptr& error);
    void copyPage();

    TADOConnection& connection_;
    QString table_;
    quint64 request_ = 0;
    QTabWidget* pages_;
    QTableWidget* columns_;
    QTableWidget* indexes_;
    QPlainTextEdit* definition_;
    QLabel* notes_;
    QLabel* state_;
    QHBoxLayout* bottom_;
    QPushButton* copy_;
};
