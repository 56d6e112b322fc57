/*
 * Turns one SELECT or union written in Access's SQL into text for SQLite. The tokenizer drops
 * blanks and comments and sorts the rest into names, strings, dates, numbers, words and symbols,
 * and requireQuery() then turns away other statements. Translator makes a Piece of each token and
 * recurses at each opening parenthesis, so that groups are finished from the inside out. finish()
 * rewrites the operators and TOP of one level, and the enclosing level sees the result as a single
 * Unit. Input that cannot be translated is reported by throwing DbError.
 */
#include "db/AccessSql.h"

#include "db/AccessFunctions.h"
#include "db/DbError.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

using namespace Qt::StringLiterals;

namespace {

using Kind = AccessSqlToken::Kind;

// Letters of any script count, so a Chinese column name needs no brackets.
bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_';
}

bool isWordPart(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// The text up to `close`, a doubled `close` standing for one; `at` is past the opening mark and
// ends past the closing one.
QString quoted(const QString& sql, qsizetype& at, QChar close, bool doubledEscapes,
               const QString& what) {
    QString text;
    for (;;) {
        if (at >= sql.size())
            throw DbError(u"SQL 语句中的%1没有结束：%2"_s.arg(what, sql));
        const QChar c = sql[at++];
        if (c != close) {
            text += c;
            continue;
        }
        // Only strings ask for this: 'it''s' reads as it's. In names and dates the first closing
        // mark ends the text.
        if (doubledEscapes && at < sql.size() && sql[at] == close) {
            text += c;
            ++at;
            continue;
        }
        return text;
    }
}

// Runs before the first token and after each one, so the tokenizer's loop starts at a character
// that belongs to a token.
qsizetype skipBlanksAndComments(const QString& sql, qsizetype at) {
    while (at < sql.size()) {
        if (sql[at].isSpace()) {
            ++at;
        } else if (sql.mid(at, 2) == u"--"_s) {
            while (at < sql.size() && sql[at] != u'\n')
                ++at;
        } else if (sql.mid(at, 2) == u"/*"_s) {
            const qsizetype end = sql.indexOf(u"*/"_s, at + 2);
            // A comment that is not closed takes the rest of the statement.
            at = end < 0 ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    return at;
}

AccessSqlToken number(const QString& sql, qsizetype& at) {
    const qsizetype start = at;
    while (at < sql.size() && (sql[at].isDigit() || sql[at] == u'.'))
        ++at;
    if (at < sql.size() && (sql[at] == u'e' || sql[at] == u'E')) {
        // The e belongs to the number only when digits follow, with or without a sign: "2e-3" is
        // one number, while "2e" gives 2 and leaves e to start a word.
        qsizetype exponent = at + 1;
        if (exponent < sql.size() && (sql[exponent] == u'+' || sql[exponent] == u'-'))
            ++exponent;
        if (exponent < sql.size() && sql[exponent].isDigit()) {
            at = exponent;
            while (at < sql.size() && sql[at].isDigit())
                ++at;
        }
    }
    return {Kind::Number, sql.mid(start, at - start)};
}

// Words that are SQL rather than names; everything else bare is a name or a function.
const QSet<QString>& keywords() {
    // The entries are upper case, so callers must convert a word before looking it up. A column
    // named like one of them has to be bracketed or follow a dot.
    static const QSet<QString> words{
        u"SELECT"_s, u"DISTINCT"_s, u"DISTINCTROW"_s, u"ALL"_s,  u"TOP"_s,     u"PERCENT"_s,
        u"FROM"_s,   u"WHERE"_s,    u"GROUP"_s,       u"BY"_s,   u"HAVING"_s,  u"ORDER"_s,
        u"ASC"_s,    u"DESC"_s,     u"AND"_s,         u"OR"_s,   u"NOT"_s,     u"AS"_s,
        u"ON"_s,     u"JOIN"_s,     u"INNER"_s,       u"LEFT"_s, u"RIGHT"_s,   u"OUTER"_s,
        u"UNION"_s,  u"IS"_s,       u"LIKE"_s,        u"IN"_s,   u"BETWEEN"_s, u"EXISTS"_s,
        u"ANY"_s,    u"SOME"_s,     u"INTO"_s,        u"NULL"_s, u"TRUE"_s,    u"FALSE"_s,
        u"YES"_s,    u"NO"_s,       u"OFF"_s,         u"MOD"_s,  u"WITH"_s,    u"OWNERACCESS"_s,
        u"OPTION"_s};
    return words;
}

// Keywords that are values.
QString valueOf(const QString& upper) {
    // Yes/No columns read as 1 and 0, so their constants are the same numbers.
    if (upper == u"TRUE"_s || upper == u"YES"_s || upper == u"ON"_s)
        return u"1"_s;
    if (upper == u"FALSE"_s || upper == u"NO"_s || upper == u"OFF"_s)
        return u"0"_s;
    if (upper == u"NULL"_s)
        return u"NULL"_s;
    // Empty means that the word is not a value; NULL comes back as the text "NULL" and so stays
    // distinct from this.
    return QString();
}

// Strings in Access's double quotes come out in single quotes too, since SQLite reads double
// quotes as marking a name.
QString quotedString(const QString& value) {
    QString text = value;
    text.replace(u'\'', u"''"_s);
    return u'\'' + text + u'\'';
}

// One piece of the statement as it is rewritten: a value or something that yields one
// (`Unit`: a name, a literal, a call, a parenthesized group), an operator, or a keyword.
struct Piece {
    // The operator passes find operands by role alone, which is why a finished call or group goes
    // back into the list as a Unit.
    enum class Role { Unit, Operator, Keyword, Punctuation };
    Role role = Role::Unit;
    QString text;  // SQLite's text
    // Punctuation sets it too, and so does a function's name until its parenthesis is read. For
    // other units it stays empty, which is how symbol() tells a call from a plain group.
    QString upper; // operators and keywords, upper case, for matching
};

using Role = Piece::Role;

// Checking the role keeps a column called [FROM] from being taken for the keyword.
bool isKeyword(const Piece& p, const QString& upper) {
    return p.role == Role::Keyword && p.upper == upper;
}

bool isOperator(const Piece& p, const QSet<QString>& operators) {
    return p.role == Role::Operator && operators.contains(p.upper);
}

// One token position is passed by reference through all nested calls, so after a group the outer
// level continues behind its closing parenthesis.
class Translator {
public:
    explicit Translator(std::vector<AccessSqlToken> tokens) : tokens_(std::move(tokens)) {}

    QString statement() {
        std::size_t at = 0;
        // At the top level sequence() stops in front of an unmatched right parenthesis without
        // taking it, so tokens left over mean exactly that.
        QString text = sequence(at, false);
        if (at < tokens_.size())
            throw DbError(u"SQL 语句中多了一个右括号。"_s);
        return text;
    }

private:
    // The pieces from `at` up to the `)` that closes the group (inside one) or the end.
    QString sequence(std::size_t& at, bool inGroup) {
        std::vector<Piece> pieces;
        while (at < tokens_.size()) {
            const AccessSqlToken& token = tokens_[at];
            if (token.kind == Kind::Symbol && token.text == u")"_s) {
                if (!inGroup)
                    return finish(pieces);
                ++at;
                return finish(pieces);
            }
            ++at;
            // DISTINCTROW drops rows that repeat whole rows of the tables read, and those are
            // distinct already wherever the tables' rows are: it changes nothing here.
            if (token.kind == Kind::Word && token.text.toUpper() == u"DISTINCTROW"_s)
                continue;
            // The list is passed along because the meaning of a token depends on the piece before
            // it, and because symbol() may take a function's name back out of it.
            pieces.push_back(piece(token, pieces, at));
        }
        if (inGroup)
            throw DbError(u"SQL 语句中的括号没有闭合。"_s);
        return finish(pieces);
    }

    Piece piece(const AccessSqlToken& token, std::vector<Piece>& before, std::size_t& at) {
        switch (token.kind) {
        case Kind::Name:
            return {Role::Unit, quotedName(token.text), QString()};
        case Kind::String:
            return {Role::Unit, quotedString(token.text), QString()};
        case Kind::Date: {
            // The literal becomes text in the format in which dates are kept, so comparing texts
            // compares dates: #1/31/2024# gives '2024-01-31 00:00:00'.
            const QString date = accessDateLiteral(token.text);
            if (date.isEmpty())
                throw DbError(u"无法识别的日期：#%1#"_s.arg(token.text));
            return {Role::Unit, quotedString(date), QString()};
        }
        case Kind::Number:
            return {Role::Unit, token.text, QString()};
        case Kind::Symbol:
            return symbol(token, before, at);
        case Kind::Word:
            return word(token, before, at);
        }
        return {};
    }

    Piece symbol(const AccessSqlToken& token, std::vector<Piece>& before, std::size_t& at) {
        const QString& s = token.text;
        if (s == u"("_s) {
            // This comes back fully rewritten, so the operators inside are out of reach of the
            // outer level's passes.
            const QString inner = sequence(at, true);
            // A name right before the parenthesis is a function being called.
            if (!before.empty() && before.back().role == Role::Unit &&
                !before.back().upper.isEmpty()) {
                // The name and its arguments merge into one Unit, so that an operator next to the
                // call takes all of it as its operand.
                Piece call = before.back();
                before.pop_back();
                return {Role::Unit, call.upper + u'(' + inner + u')', QString()};
            }
            return {Role::Unit, u'(' + inner + u')', QString()};
        }
        // Access also writes Table!Column; both forms become a dot.
        if (s == u"!"_s || s == u"."_s)
            return {Role::Punctuation, u"."_s, u"."_s};
        // As a Unit the star is not mistaken for multiplication when operands are measured.
        if (s == u"*"_s && precedesValue(before))
            return {Role::Unit, s, QString()};
        if (s == u","_s || s == u";"_s)
            return {Role::Punctuation, s, s};
        if (s == u"="_s || s == u"<>"_s || s == u"<"_s || s == u">"_s || s == u"<="_s ||
            s == u">="_s || s == u"+"_s || s == u"-"_s || s == u"*"_s || s == u"/"_s ||
            s == u"&"_s || s == u"\\"_s || s == u"^"_s)
            return {Role::Operator, s, s};
        throw DbError(u"SQL 语句中有无法识别的符号：%1"_s.arg(s));
    }

    // A `*` where a value is expected (SELECT *, COUNT(*), t.*) is everything, not a product.
    static bool precedesValue(const std::vector<Piece>& before) {
        return before.empty() || before.back().role != Role::Unit;
    }

    Piece word(const AccessSqlToken& token, std::vector<Piece>& before, std::size_t& at) {
        const QString upper = token.text.toUpper();
        // The position is already past the word, so this looks at the token that follows it.
        const bool called =
            at < tokens_.size() && tokens_[at].kind == Kind::Symbol && tokens_[at].text == u"("_s;
        // After a dot even a keyword is a column's name, as in t.Order.
        const bool qualifier = !before.empty() && before.back().role == Role::Punctuation &&
                               before.back().upper == u"."_s;
        // Left, Right and Asc are keywords of joins and orders too, and functions when called.
        const bool alsoFunction = upper == u"LEFT"_s || upper == u"RIGHT"_s || upper == u"ASC"_s;
        // "LEFT JOIN" stays a keyword, while "Left(Name, 3)" is a call. Other keywords before a
        // parenthesis, such as IN or EXISTS, do not become functions.
        if (called && !qualifier && (alsoFunction || !keywords().contains(upper))) {
            const QString function = AccessFunctions::engineName(token.text);
            if (function.isEmpty())
                throw DbError(u"未知的函数：%1"_s.arg(token.text));
            // `upper` marks a function name, taken by the parenthesis that follows.
            return {Role::Unit, function, function};
        }
        if (qualifier || !keywords().contains(upper))
            return {Role::Unit, quotedName(token.text), QString()};
        // ON joins tables unless it stands where a value does.
        const bool valueExpected =
            before.empty() || before.back().role == Role::Operator ||
            (before.back().role == Role::Punctuation && before.back().upper == u","_s);
        // In "JOIN b ON a.id = b.id" the word follows a Unit and is a keyword; in "Active = On" it
        // follows an operator and becomes 1.
        if (upper == u"ON"_s && !valueExpected)
            return {Role::Keyword, upper, upper};
        const QString value = valueOf(upper);
        if (!value.isEmpty())
            return {Role::Unit, value, QString()};
        if (upper == u"MOD"_s)
            return {Role::Operator, upper, upper};
        if (upper == u"INTO"_s)
            throw DbError(readOnlyText(u"SELECT … INTO"_s));
        if (upper == u"OWNERACCESS"_s || upper == u"OPTION"_s || upper == u"WITH"_s)
            throw DbError(u"不支持的 SQL 子句：%1"_s.arg(token.text));
        return {Role::Keyword, upper, upper};
    }

    // The order of the passes is the precedence: each one leaves Units behind, which the next
    // takes as operands. For 1 + 2 * 3 & 'x', the + pass gives acc_add(1, 2 * 3), and the & pass
    // then gives acc_concat(acc_add(1, 2 * 3), 'x').
    QString finish(std::vector<Piece>& pieces) {
        // Access binds ^ tightest, then * and /, \, Mod, + and -, & and the comparisons, while
        // SQLite's || and % bind differently: each of these becomes a call over its operands.
        // + and - are calls too, since in Access they add days to dates and join text.
        binary(pieces, {{u"^"_s, u"acc_power"_s}}, {}, false);
        binary(pieces, {{u"\\"_s, u"acc_intdiv"_s}}, {u"*"_s, u"/"_s}, true);
        binary(pieces, {{u"MOD"_s, u"acc_mod"_s}}, {u"*"_s, u"/"_s}, true);
        binary(pieces, {{u"+"_s, u"acc_add"_s}, {u"-"_s, u"acc_subtract"_s}}, {u"*"_s, u"/"_s},
               true);
        binary(pieces, {{u"&"_s, u"acc_concat"_s}}, {u"*"_s, u"/"_s}, true);
        // This runs last, because it copies the sort keys and the select list as text, and their
        // operators must be rewritten by then.
        top(pieces);
        return joinedText(pieces, 0, pieces.size());
    }

    // Replaces each chain `a OP b OP c` by `call(call(a, b), c)`, an operand being the units
    // joined by `inner` operators around it, with a sign before it.
    static void binary(std::vector<Piece>& pieces, const QHash<QString, QString>& calls,
                       const QSet<QString>& inner, bool signs) {
        // A sign is no call of its own: in a - -b only the first minus becomes acc_subtract, and
        // the second stays with b.
        const auto isCalled = [&](std::size_t i) {
            return pieces[i].role == Role::Operator && calls.contains(pieces[i].upper) &&
                   !isSign(pieces, i);
        };
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (!isCalled(i))
                continue;
            const std::size_t first = operandStart(pieces, i, inner, signs);
            QString result = joinedText(pieces, first, i);
            std::size_t end = i;
            // The result so far becomes the first argument of the next call, so chains group from
            // the left: 10 - 4 - 3 is (10 - 4) - 3 = 3, not 10 - (4 - 3) = 9.
            while (end < pieces.size() && isCalled(end)) {
                const std::size_t last = operandEnd(pieces, end + 1, inner, signs);
                if (last == end + 1)
                    throw DbError(u"运算符 %1 后面缺少值。"_s.arg(pieces[end].text));
                result = calls.value(pieces[end].upper) + u'(' + result + u", "_s +
                         joinedText(pieces, end + 1, last) + u')';
                end = last;
            }
            if (first == i)
                throw DbError(u"运算符 %1 前面缺少值。"_s.arg(pieces[i].text));
            // The whole chain from its first operand to its last is replaced by one Unit.
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(first),
                         pieces.begin() + static_cast<std::ptrdiff_t>(end));
            pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(first),
                          {Role::Unit, result, QString()});
            // The list has shrunk, so the scan resumes right behind the new Unit.
            i = first;
        }
    }

    // A plus or minus is a sign at the start of a level or after anything but a Unit: after an
    // operator, a comma or a keyword, as in SELECT -b.
    static bool isSign(const std::vector<Piece>& pieces, std::size_t i) {
        return isOperator(pieces[i], {u"-"_s, u"+"_s}) &&
               (i == 0 || pieces[i - 1].role != Role::Unit);
    }

    // Where the operand that ends before `op` begins.
    static std::size_t operandStart(const std::vector<Piece>& pieces, std::size_t op,
                                    const QSet<QString>& inner, bool signs) {
        // Walks backwards one factor per round and goes on while an inner operator stands in
        // front. For the plus in a * b + c it passes b, the star and a.
        std::size_t first = op;
        for (;;) {
            std::size_t unit = first;
            // a qualified name: table . column
            if (unit == 0 || pieces[unit - 1].role != Role::Unit)
                break;
            --unit;
            // Each further qualifier is two pieces, a dot and a name.
            while (unit >= 2 && pieces[unit - 1].upper == u"."_s &&
                   pieces[unit - 2].role == Role::Unit)
                unit -= 2;
            first = unit;
            // Without `signs`, as for ^, the sign stays outside: -2 ^ 2 becomes - acc_power(2, 2),
            // which is minus the square.
            if (signs && first > 0 && isSign(pieces, first - 1))
                --first;
            if (first > 0 && isOperator(pieces[first - 1], inner) && !isSign(pieces, first - 1))
                --first;
            else
                break;
        }
        return first;
    }

    // Where the operand that begins at `at` ends.
    static std::size_t operandEnd(const std::vector<Piece>& pieces, std::size_t at,
                                  const QSet<QString>& inner, bool signs) {
        // Mirrors operandStart() going forwards. The result is one past the operand, and a result
        // equal to `at` tells binary() that no operand is there.
        std::size_t end = at;
        for (;;) {
            while (signs && end < pieces.size() && isOperator(pieces[end], {u"-"_s, u"+"_s}))
                ++end;
            if (end >= pieces.size() || pieces[end].role != Role::Unit)
                return at == end ? at : end;
            ++end;
            while (end + 1 < pieces.size() && pieces[end].upper == u"."_s &&
                   pieces[end + 1].role == Role::Unit)
                end += 2;
            // An inner operator means that another factor follows: in a + b * c the right operand
            // is b * c.
            if (end < pieces.size() && isOperator(pieces[end], inner))
                ++end;
            else
                return end;
        }
    }

    // A blank between pieces keeps words from running together; none goes around a dot, so
    // qualified names read "t"."a".
    static QString joinedText(const std::vector<Piece>& pieces, std::size_t from, std::size_t to) {
        QString text;
        for (std::size_t i = from; i < to; ++i) {
            const bool tight =
                pieces[i].upper == u"."_s || (i > from && pieces[i - 1].upper == u"."_s);
            if (i > from && !tight)
                text += u' ';
            text += pieces[i].text;
        }
        return text;
    }

    // SELECT TOP n [PERCENT] … becomes SELECT … LIMIT …, the limit placed where that SELECT
    // ends: before a UNION at the same level, or at the end.
    static void top(std::vector<Piece>& pieces) {
        // Goes on after the first match, because each SELECT of a union may have its own TOP.
        // Those in parentheses were handled when their group was finished.
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (!isKeyword(pieces[i], u"SELECT"_s))
                continue;
            std::size_t at = i + 1;
            if (at < pieces.size() &&
                (isKeyword(pieces[at], u"DISTINCT"_s) || isKeyword(pieces[at], u"ALL"_s)))
                ++at;
            if (at >= pieces.size() || !isKeyword(pieces[at], u"TOP"_s))
                continue;
            if (at + 1 >= pieces.size() || pieces[at + 1].role != Role::Unit ||
                !QRegularExpression(u"^[0-9.]+$"_s).match(pieces[at + 1].text).hasMatch())
                throw DbError(u"TOP 后面应是一个数。"_s);
            const QString count = pieces[at + 1].text;
            const bool percent = at + 2 < pieces.size() && isKeyword(pieces[at + 2], u"PERCENT"_s);
            // Removes TOP and its number, and PERCENT if present. It must come before the search
            // for the end, since it shifts the pieces behind it.
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at),
                         pieces.begin() + static_cast<std::ptrdiff_t>(at + (percent ? 3 : 2)));
            std::size_t end = i + 1;
            while (end < pieces.size() && !isKeyword(pieces[end], u"UNION"_s) &&
                   pieces[end].upper != u";"_s)
                ++end;
            // A percentage, or a SELECT without an ORDER BY or a FROM, takes the plain LIMIT
            // below.
            if (!percent && withTies(pieces, i, end, count))
                continue;
            QString limit = u"LIMIT "_s + count;
            // The rows are counted by running the same SELECT, from which TOP is already gone: 25
            // percent of 10 rows gives acc_ceiling(2.5). Both texts go into one arg() call, so
            // that a "%1" inside the statement, say in a LIKE pattern, is not replaced in turn.
            if (percent)
                limit = u"LIMIT (SELECT acc_ceiling(COUNT(*) * %1 / 100.0) FROM (%2))"_s.arg(
                    count, joinedText(pieces, i, end));
            pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(end),
                          {Role::Keyword, limit, u"LIMIT"_s});
        }
    }

    // Access's TOP n also gives the rows that tie with the n-th in the ORDER BY. Its ORDER BY
    // names the tables' columns and expressions, never the select list's aliases, so the same
    // keys rank the rows in the select list, and the rank column is left out of the result by
    // its name (rankColumnName()). Replaces the SELECT in [select, end) and answers
    // true where it has an ORDER BY and a FROM.
    static bool withTies(std::vector<Piece>& pieces, std::size_t select, std::size_t end,
                         const QString& count) {
        // `end` stands for "not found" in both. A subquery's FROM and ORDER BY lie hidden inside
        // its Unit and cannot match here.
        std::size_t from = end;
        std::size_t order = end;
        for (std::size_t p = select + 1; p + 1 < end; ++p) {
            if (from == end && isKeyword(pieces[p], u"FROM"_s))
                from = p;
            if (isKeyword(pieces[p], u"ORDER"_s) && isKeyword(pieces[p + 1], u"BY"_s))
                order = p;
        }
        if (from == end || order == end || order < from)
            return false;
        const QString keys = joinedText(pieces, order + 2, end);
        // RANK() gives ties the same number: the keys 5, 7, 7, 9 rank 1, 2, 2, 4, so TOP 2 keeps
        // three rows.
        const QString ranked = joinedText(pieces, select, from) + u", RANK() OVER (ORDER BY "_s +
                               keys + u") AS "_s + rankColumnName() + u' ' +
                               joinedText(pieces, from, order);
        // As with the percentage, one arg() call fills all places at once, which protects percent
        // signs in the query's own text.
        const QString text =
            u"SELECT * FROM (%1) WHERE %2 <= %3 ORDER BY %2"_s.arg(ranked, rankColumnName(), count);
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(select),
                     pieces.begin() + static_cast<std::ptrdiff_t>(end));
        // The whole SELECT is now a single piece, so the caller's scan continues behind it.
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(select),
                      {Role::Keyword, text, u"SELECT"_s});
        return true;
    }

    static QString readOnlyText(const QString& what) {
        return u"Access 数据库在这里以只读方式打开，不能执行会修改它的语句（%1）。"_s.arg(what);
    }

public:
    // Must run before the translation: translateAccessSql() relies on it for a list that is not
    // empty.
    static void requireQuery(const std::vector<AccessSqlToken>& tokens) {
        if (tokens.empty())
            throw DbError(u"SQL 语句是空的。"_s);
        // The last token is left out of the check, so one closing semicolon is allowed.
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
            if (tokens[i].kind == Kind::Symbol && tokens[i].text == u";"_s)
                throw DbError(u"一次只能执行一条 SQL 语句。"_s);
        std::size_t first = 0;
        // Looks behind opening parentheses for the leading word, as in "(SELECT …) UNION …".
        while (first < tokens.size() && tokens[first].kind == Kind::Symbol &&
               tokens[first].text == u"("_s)
            ++first;
        // Only a bare word counts; a bracketed [SELECT] is a name and leaves this empty.
        const QString lead = first < tokens.size() && tokens[first].kind == Kind::Word
                                 ? tokens[first].text.toUpper()
                                 : QString();
        static const QSet<QString> writes{u"INSERT"_s, u"UPDATE"_s, u"DELETE"_s, u"CREATE"_s,
                                          u"ALTER"_s,  u"DROP"_s,   u"GRANT"_s,  u"REVOKE"_s};
        if (writes.contains(lead))
            throw DbError(readOnlyText(lead));
        if (lead == u"TRANSFORM"_s)
            throw DbError(u"不支持交叉表查询（TRANSFORM … PIVOT）。"_s);
        if (lead == u"PARAMETERS"_s)
            throw DbError(u"不支持参数查询（PARAMETERS）。"_s);
        if (lead != u"SELECT"_s)
            throw DbError(
                u"不支持的 SQL 语句：%1"_s.arg(lead.isEmpty() ? tokens[first].text : lead));
    }

private:
    std::vector<AccessSqlToken> tokens_;
};

int twoDigitYear(int year) {
    // As Access reads them: 00-29 are this century's, 30-99 the last one's.
    if (year >= 100)
        return year;
    // 29 becomes 2029 and 30 becomes 1930.
    return year < 30 ? 2000 + year : 1900 + year;
}

// Returns an invalid time for text that does not fit, which the caller must check.
QTime timeOf(const QString& text) {
    static const QRegularExpression pattern(
        u"^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*(AM|PM|A|P)?$"_s,
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    int hour = m.captured(1).toInt();
    const QString half = m.captured(4).toUpper();
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12)
            return {};
        // The remainder turns 12 into 0 first: 12 AM is hour 0, 12 PM is 12 and 3 PM is 15.
        hour = hour % 12 + (half.startsWith(u'P') ? 12 : 0);
    }
    // Seconds left out read as 0. Values out of range, such as 25:00, make the QTime invalid.
    return QTime(hour, m.captured(2).toInt(), m.captured(3).toInt());
}

} // namespace

// Decides by the first character of each token. Quoting marks are removed here, and the token's
// kind alone records what the text was.
std::vector<AccessSqlToken> tokenizeAccessSql(const QString& sql) {
    std::vector<AccessSqlToken> tokens;
    qsizetype at = skipBlanksAndComments(sql, 0);
    while (at < sql.size()) {
        const QChar c = sql[at];
        if (c == u'[') {
            ++at;
            tokens.push_back({Kind::Name, quoted(sql, at, u']', false, u"方括号"_s)});
        } else if (c == u'`') {
            ++at;
            tokens.push_back({Kind::Name, quoted(sql, at, u'`', false, u"反引号"_s)});
        } else if (c == u'\'' || c == u'"') {
            ++at;
            tokens.push_back({Kind::String, quoted(sql, at, c, true, u"字符串"_s)});
        } else if (c == u'#') {
            ++at;
            tokens.push_back({Kind::Date, quoted(sql, at, u'#', false, u"日期"_s)});
        } else if (c.isDigit() || (c == u'.' && at + 1 < sql.size() && sql[at + 1].isDigit())) {
            // The digit after the point tells .5 from the dot in t.a, which becomes a symbol.
            tokens.push_back(number(sql, at));
        } else if (isWordStart(c) || c.isHighSurrogate()) {
            // Characters outside the basic plane come as two surrogates, neither of which counts
            // as a letter, so they are admitted explicitly.
            const qsizetype start = at;
            while (at < sql.size() && (isWordPart(sql[at]) || sql[at].isSurrogate()))
                ++at;
            // The $ of forms such as Left$ stays in the word; AccessFunctions::engineName()
            // accepts it.
            if (at < sql.size() && sql[at] == u'$')
                ++at;
            tokens.push_back({Kind::Word, sql.mid(start, at - start)});
        } else {
            // Pairs are tried first, or <= would fall apart into < and =.
            const QString two = sql.mid(at, 2);
            if (two == u"<>"_s || two == u"<="_s || two == u">="_s) {
                tokens.push_back({Kind::Symbol, two});
                at += 2;
            } else {
                // Any other character passes as a symbol; Translator::symbol() throws for those it
                // does not know.
                tokens.push_back({Kind::Symbol, QString(c)});
                ++at;
            }
        }
        at = skipBlanksAndComments(sql, at);
    }
    return tokens;
}

QString translateAccessSql(const QString& sql) {
    std::vector<AccessSqlToken> tokens = tokenizeAccessSql(sql);
    Translator::requireQuery(tokens);
    // The semicolon is dropped so that the result can be embedded in a larger statement.
    if (tokens.back().kind == Kind::Symbol && tokens.back().text == u";"_s)
        tokens.pop_back();
    return Translator(std::move(tokens)).statement();
}

// A quote inside the name is doubled: a"b becomes "a""b".
QString quotedName(const QString& name) {
    QString text = name;
    text.replace(u'"', u"\"\""_s);
    return u'"' + text + u'"';
}

// The ranking SELECT and whatever removes the extra column from the result must use this same
// name.
QString rankColumnName() {
    return u"acc_top_rank"_s;
}

// Gives "yyyy-MM-dd HH:mm:ss", or an empty string for text that is not a valid date or time.
QString accessDateLiteral(const QString& text) {
    static const QRegularExpression iso(u"^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:\\s+(.*))?$"_s);
    static const QRegularExpression us(u"^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{2,4})(?:\\s+(.*))?$"_s);
    // Access's day zero, on which a time alone falls: #14:30# gives "1899-12-30 14:30:00".
    QDate date(1899, 12, 30);
    QString rest = text.trimmed();
    if (const QRegularExpressionMatch m = iso.match(text); m.hasMatch()) {
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        rest = m.captured(4);
    } else if (const QRegularExpressionMatch u = us.match(text); u.hasMatch()) {
        // With slashes the month comes first: 3/4/2024 is the 4th of March.
        date = QDate(twoDigitYear(u.captured(3).toInt()), u.captured(1).toInt(),
                     u.captured(2).toInt());
        rest = u.captured(4);
    }
    // Catches dates that fit the pattern but do not exist, such as 2/30/2024.
    if (!date.isValid())
        return QString();
    QTime time(0, 0);
    if (!rest.trimmed().isEmpty()) {
        time = timeOf(rest);
        if (!time.isValid())
            return QString();
    } else if (text.trimmed() == rest) {
        return QString(); // neither a date nor a time
    }
    // The time is written even at midnight, so that all values have the same form and compare
    // correctly as text.
    return date.toString(u"yyyy-MM-dd"_s) + u' ' + time.toString(u"HH:mm:ss"_s);
}
