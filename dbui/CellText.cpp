/*
 * Turns cell values into text for showing and for editing, and edited text back into values.
 * display() shortens strings and gives only the size of bytes, so its result cannot be read back;
 * edit() gives the whole value. fromEdit() chooses its parsing by the field's edit form, the same
 * one isTextEditable() asks for.
 */
#include "dbui/CellText.h"

#include "db/DbError.h"
#include "db/Field.h"

#include <QByteArray>
#include <QLocale>
#include <cmath>
#include <sqlext.h>

using namespace Qt::StringLiterals;

namespace {

// Enough for any cell on a screen; the rest of a 1 MB value would only cost time to lay out.
constexpr qsizetype displayLimit = 200;

QString oneLine(const QString& text) {
    qsizetype end = text.size();
    const bool shortened = end > displayLimit;
    if (shortened) {
        end = displayLimit;
        // A cut inside a surrogate pair would leave half a character, so the pair goes as a whole
        // and 199 units are kept.
        if (text.at(end - 1).isHighSurrogate())
            --end;
    }
    QString line;
    line.reserve(end + 1);
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            line += u'\u21b5';
            // CR LF is one line break and gets one mark: "a\r\nb" becomes "a↵b".
            if (i + 1 < end && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\n') {
            line += u'\u21b5';
        } else if (c == u'\t') {
            line += u' ';
        } else {
            line += c;
        }
    }
    if (shortened)
        line += u'\u2026';
    return line;
}

} // namespace

namespace CellText {

QString nullText() {
    return u"(NULL)"_s;
}

QString display(const QVariant& value) {
    if (value.isNull())
        return nullText();
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return u"(二进制 %1 字节)"_s.arg(value.toByteArray().size());
    case QMetaType::QString:
        return oneLine(value.toString());
    default:
        return edit(value);
    }
}

QString edit(const QVariant& value) {
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        // The fewest digits that read back as the same double: 0.1 stays "0.1".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toHex(' '));
    default:
        return value.toString();
    }
}

bool isTextEditable(const Field& field) {
    return editFormOf(field) != EditForm::None;
}

QVariant fromEdit(const Field& field, const QString& text) {
    switch (editFormOf(field)) {
    case EditForm::Integer: {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return {};
        bool ok = false;
        // Fractions and numbers beyond 64 bits fail here: "1.5" and "9223372036854775808" both
        // leave ok false.
        const qlonglong v = trimmed.toLongLong(&ok);
        if (!ok)
            throw DbError(u"“%1”不是字段 %2 的有效整数。"_s.arg(text, field.name));
        return v;
    }
    case EditForm::Real: {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return {};
        bool ok = false;
        const double v = trimmed.toDouble(&ok);
        // Infinity and NaN are no value a column can be compared with, and most refuse them.
        if (!ok || !std::isfinite(v))
            throw DbError(u"“%1”不是字段 %2 的有效数值。"_s.arg(text, field.name));
        return v;
    }
    case EditForm::TextBlankIsNull:
        // Not trimmed, unlike numbers: a single space is a value of its own and is kept.
        if (text.isEmpty())
            return {};
        return text;
    case EditForm::Text:
        return text;
    case EditForm::None:
        break;
    }
    throw DbError(u"字段 %1 是二进制数据，不能在表格中以文本编辑。"_s.arg(field.name));
}

} // namespace CellText
