#pragma once

#include <QString>
#include <QVariant>

struct Field;

// How a cell's value reads in the grid and how the text typed into its editor becomes a value
// again. Values are those of TDataSet::value(): a null QVariant for NULL, qlonglong, double,
// QString or QByteArray.
namespace CellText {

// Shown for NULL, so that it cannot be mistaken for an empty string.
QString nullText();

// One line, at most a screenful of characters: long or multi-line text is shortened here only.
QString display(const QVariant& value);

// The whole value as the editor starts with it; empty for NULL.
QString edit(const QVariant& value);

// Whether the column's text may be typed: binary values would be mangled as text.
bool isTextEditable(const Field& field);

// The value for `text` typed into a cell of `field`; throws DbError when the text is not a
// value of that field. An empty text is NULL where no empty string of the column's own exists.
QVariant fromEdit(const Field& field, const QString& text);

} // namespace CellText
