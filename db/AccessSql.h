#pragma once

#include <QString>
#include <vector>

// One lexical piece of a statement in Access's SQL. Strings, bracketed names and #dates# are
// pieces of their own, so that nothing inside them is ever taken for SQL.
struct AccessSqlToken {
    enum class Kind {
        Word,   // a keyword, a name or a function's name; `text` as written, a trailing $ kept
        Name,   // [name] or `name`; `text` is the name itself
        String, // 'text' or "text"; `text` is the value
        Date,   // #...#; `text` is what stands between the hashes
        Number,
        Symbol, // an operator or punctuation: one character, or <> <= >=
    };
    Kind kind = Kind::Word;
    QString text;
};

// The pieces of `sql`, blanks and comments left out. Throws DbError (in Chinese) on a string,
// name or date that is not closed.
std::vector<AccessSqlToken> tokenizeAccessSql(const QString& sql);

// `sql`, a query in Access's SQL, as the same query in SQLite's, over tables of the same names
// and columns, with Access's functions called by the names AccessFunctions registers. Throws
// DbError, in Chinese and naming it, for what is not a query (a statement that would change the
// file included) or is not known here.
QString translateAccessSql(const QString& sql);

// `name` as one identifier of the engine's SQL, in double quotes.
QString quotedName(const QString& name);

// The column a translation adds to rank the rows of a TOP with an ORDER BY; the last of the
// result, never shown.
QString rankColumnName();

// `text` of a #date# literal (US month/day/year or year-month-day, with or without a time) as
// the engine keeps dates: "yyyy-MM-dd hh:mm:ss". Empty when it is no date.
QString accessDateLiteral(const QString& text);
