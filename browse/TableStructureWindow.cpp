#include "browse/TableStructureWindow.h"

#include "db/TADOConnection.h"
#include "dbui/WaitIndicator.h"
#include "widgets/DefaultErrorHandler.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QTableWidget* newPage(const QStringList& titles, const QString& name) {
    auto* table = new QTableWidget(0, static_cast<int>(titles.size()));
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(titles);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return table;
}

void addRow(QTableWidget* table, const QStringList& cells) {
    const int row = table->rowCount();
    table->insertRow(row);
    for (int column = 0; column < cells.size(); ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        item->setToolTip(cells[column]);
        table->setItem(row, column, item);
    }
}

QString yesNo(bool yes) {
    return yes ? u"是"_s : u"否"_s;
}

QString tableText(const QTableWidget* table) {
    QStringList lines;
    QStringList titles;
    for (int column = 0; column < table->columnCount(); ++column)
        titles << table->horizontalHeaderItem(column)->text();
    lines << titles.join(u'\t');
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem* item = table->item(row, column);
            cells << (item ? item->text() : QString());
        }
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n');
}

} // namespace

TableStructureWindow::TableStructureWindow(TADOConnection& connection, QWidget* parent)
    : QWidget(parent, Qt::Window), connection_(connection), pages_(new QTabWidget(this)),
      columns_(newPage({u"列名"_s, u"类型"_s, u"长度"_s, u"允许空"_s, u"默认值"_s, u"键"_s},
                       u"Columns"_s)),
      indexes_(newPage({u"索引名"_s, u"唯一"_s, u"列（按顺序）"_s}, u"Indexes"_s)),
      definition_(new QPlainTextEdit), notes_(new QLabel(this)), state_(new QLabel(this)),
      bottom_(new QHBoxLayout), copy_(new QPushButton(u"复制"_s, this)) {
    setObjectName(u"TableStructure"_s);
    setWindowTitle(u"表结构"_s);
    pages_->setObjectName(u"Pages"_s);
    pages_->addTab(columns_, u"列"_s);
    pages_->addTab(indexes_, u"索引"_s);
    pages_->addTab(definition_, u"定义"_s);

    definition_->setObjectName(u"Definition"_s);
    definition_->setReadOnly(true);
    definition_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    definition_->setLineWrapMode(QPlainTextEdit::NoWrap);
    definition_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    notes_->setObjectName(u"Notes"_s);
    notes_->setWordWrap(true);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notes_->hide();
    state_->setObjectName(u"State"_s);
    state_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    copy_->setObjectName(u"Copy"_s);
    copy_->setToolTip(u"把这一页的内容复制到剪贴板"_s);
    connect(copy_, &QPushButton::clicked, this, &TableStructureWindow::copyPage);
    auto* close = new QPushButton(u"关闭"_s, this);
    close->setObjectName(u"Close"_s);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this,
            &QWidget::close);

    bottom_->addWidget(state_, 1);
    bottom_->addWidget(copy_);
    bottom_->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addWidget(notes_);
    layout->addLayout(bottom_);
    resize(760, 460);
}

void TableStructureWindow::showStructureOf(const QString& table) {
    table_ = table;
    const quint64 request = ++request_;
    clear();
    setWindowTitle(u"表结构 - %1"_s.arg(table));
    state_->setText(u"正在读取“%1”的结构…"_s.arg(table));
    auto structure = std::make_shared<TableStructure>();
    const QPointer<TableStructureWindow> self(this);
    connection_.run(
        [structure, table](LaneConnection& connection, RequestContext&) {
            *structure = readTableStructure(connection, table);
        },
        [self, request, structure](RequestEnd end, const std::exception_ptr& error) {
            // A window closed meanwhile, or asked for another table since, drops the answer.
            if (self && self->request_ == request)
                self->finish(end, *structure, error);
        });
    auto* indicator = new WaitIndicator(this);
    bottom_->insertWidget(1, indicator);
    indicator->followOneWait(&connection_.worker());
}

void TableStructureWindow::finish(RequestEnd end, const TableStructure& structure,
                                  const std::exception_ptr& error) {
    switch (end) {
    case RequestEnd::Done:
        fill(structure);
        return;
    case RequestEnd::Failed:
        state_->setText(u"无法读取“%1”的结构。"_s.arg(table_));
        reportFailure(this, error);
        return;
    case RequestEnd::Stopped:
        state_->setText(u"读取“%1”的结构时被停止了。"_s.arg(table_));
        return;
    case RequestEnd::Cancelled:
        state_->setText(u"已取消读取“%1”的结构。"_s.arg(table_));
        return;
    }
}

void TableStructureWindow::clear() {
    columns_->setRowCount(0);
    indexes_->setRowCount(0);
    definition_->clear();
    notes_->clear();
    notes_->hide();
}

void TableStructureWindow::fill(const TableStructure& structure) {
    for (const StructureColumn& column : structure.columns) {
        addRow(columns_, {column.name, column.type, column.length,
                          column.nullable ? yesNo(*column.nullable) : u"未知"_s,
                          column.defaultValue.value_or(QString()), column.key});
    }
    for (const StructureIndex& index : structure.indexes) {
        QStringList parts;
        for (const IndexColumn& column : index.columns)
            parts << column.text();
        addRow(indexes_, {index.name, yesNo(index.unique), parts.join(u", "_s)});
    }
    columns_->resizeColumnsToContents();
    indexes_->resizeColumnsToContents();
    definition_->setPlainText(structure.definition);
    if (!structure.unavailable.isEmpty()) {
        notes_->setText(structure.unavailable.join(u'\n'));
        notes_->show();
    }
    const QString indexes =
        structure.indexesKnown ? u"%1 个索引"_s.arg(structure.indexes.size()) : u"索引不详"_s;
    state_->setText(u"“%1”：%2 列，%3"_s.arg(table_).arg(structure.columns.size()).arg(indexes));
}

QString TableStructureWindow::pageText() const {
    if (pages_->currentWidget() == definition_)
        return definition_->toPlainText();
    return tableText(pages_->currentWidget() == indexes_ ? indexes_ : columns_);
}

void TableStructureWindow::copyPage() {
    QGuiApplication::clipboard()->setText(pageText());
}
