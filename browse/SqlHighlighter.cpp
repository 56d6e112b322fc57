/*
 * Splits SQL text into coloured stretches, one line at a time. The scanner is a plain function
 * that takes the state left by the line before and hands back its own, which is how comments,
 * strings and quoted names run over several lines. The highlighter stores that state as the text
 * block's number and maps each stretch to a format.
 */
#include "browse/SqlHighlighter.h"

#include <QColor>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Built once, on the first call. The words are in upper case, so a lookup must convert its word
// first.
const QSet<QString>& keywords() {
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const QString& w :
             u"ADD ALL ALTER AND ANY AS ASC AUTO_INCREMENT BEGIN BETWEEN BIGINT BINARY BLOB "
             "BOOLEAN BY CASCADE CASE CAST CHAR CHECK COLLATE COLUMN COMMIT CONSTRAINT CREATE "
             "CROSS DATABASE DATE DATETIME DECIMAL DEFAULT DELETE DESC DESCRIBE DISTINCT DOUBLE "
             "DROP ELSE END ESCAPE EXCEPT EXISTS EXPLAIN FALSE FLOAT FOREIGN FROM FULL GRANT "
             "GROUP HAVING IF IN INDEX INNER INSERT INT INTEGER INTERSECT INTO IS JOIN KEY LEFT "
             "LIKE LIMIT NOT NULL NUMERIC OFFSET ON OR ORDER OUTER PRIMARY REAL RECURSIVE "
             "REFERENCES REPLACE REVOKE RIGHT ROLLBACK SCHEMA SELECT SET SHOW SMALLINT TABLE "
             "TEXT THEN TIME TIMESTAMP TINYINT TOP TRANSACTION TRUE TRUNCATE UNION UNIQUE "
             "UPDATE USE USING VALUES VARCHAR VIEW WHEN WHERE WITH"_s.split(u' '))
            set.insert(w);
        return set;
    }();
    return words;
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The end of a quoted stretch that opens before `from` and closes with `close` (doubled, it
// stands for itself); -1 when the line ends first.
qsizetype closingQuote(QStringView line, qsizetype from, QChar close) {
    for (qsizetype i = from; i < line.size(); ++i) {
        if (line[i] != close)
            continue;
        // A doubled quote is skipped as a pair: in `a''b' x`, scanned from 0, the pair at 1 and 2
        // is passed over and the quote at 4 closes, giving 5. A bracket is left out of this rule,
        // so the first `]` closes.
        if (i + 1 < line.size() && line[i + 1] == close && close != u']') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

// Returns the index just past the number that starts at `i`: digits, an optional point with
// digits, and an optional exponent.
qsizetype numberEnd(QStringView line, qsizetype i) {
    while (i < line.size() && isDigit(line[i]))
        ++i;
    if (i < line.size() && line[i] == u'.') {
        ++i;
        while (i < line.size() && isDigit(line[i]))
            ++i;
    }
    // The exponent is taken only when a digit follows the `e` and its optional sign. So `1.5e-3`
    // ends at 6, while `2em` ends at 1, before the `e`.
    if (i + 1 < line.size() && (line[i] == u'e' || line[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < line.size() && (line[j] == u'+' || line[j] == u'-'))
            ++j;
        if (j < line.size() && isDigit(line[j])) {
            i = j;
            while (i < line.size() && isDigit(line[i]))
                ++i;
        }
    }
    return i;
}

} // namespace

// The branches are tried in order at each position, and each one moves `i` forward, so the scan
// ends. Comments and quotes are consumed whole, which keeps words and digits inside them from
// being coloured.
std::vector<SqlToken> sqlTokens(QStringView line, SqlLineState& state) {
    std::vector<SqlToken> tokens;
    qsizetype i = 0;
    // A stretch the previous line left open goes on here.
    if (state == SqlLineState::BlockComment) {
        const qsizetype end = line.indexOf(u"*/"_s);
        const qsizetype stop = end < 0 ? line.size() : end + 2;
        tokens.push_back({SqlToken::Kind::Comment, 0, stop});
        // Returns with `state` untouched, so the next line starts inside the comment too.
        if (end < 0)
            return tokens;
        i = stop;
    } else if (state == SqlLineState::String || state == SqlLineState::QuotedName) {
        // Strings and quoted names continue in the same way, but only the string yields a token; a
        // quoted name is just stepped over.
        const bool string = state == SqlLineState::String;
        const qsizetype end = closingQuote(line, 0, string ? u'\'' : u'"');
        const qsizetype stop = end < 0 ? line.size() : end;
        if (string)
            tokens.push_back({SqlToken::Kind::String, 0, stop});
        if (end < 0)
            return tokens;
        i = stop;
    }
    // What was open is closed by now. From here only a stretch that this line opens and does not
    // close changes the state again.
    state = SqlLineState::Plain;

    while (i < line.size()) {
        const QChar c = line[i];
        const QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
        if (c == u'-' && next == u'-') {
            tokens.push_back({SqlToken::Kind::Comment, i, line.size() - i});
            return tokens;
        }
        if (c == u'/' && next == u'*') {
            const qsizetype end = line.indexOf(u"*/"_s, i + 2);
            if (end < 0) {
                tokens.push_back({SqlToken::Kind::Comment, i, line.size() - i});
                state = SqlLineState::BlockComment;
                return tokens;
            }
            tokens.push_back({SqlToken::Kind::Comment, i, end + 2 - i});
            i = end + 2;
        } else if (c == u'\'') {
            const qsizetype end = closingQuote(line, i + 1, u'\'');
            tokens.push_back({SqlToken::Kind::String, i, (end < 0 ? line.size() : end) - i});
            if (end < 0) {
                state = SqlLineState::String;
                return tokens;
            }
            i = end;
        } else if (c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? u']' : c;
            const qsizetype end = closingQuote(line, i + 1, close);
            if (end < 0) {
                // Only a double-quoted name goes on in the next line. An open backquote or bracket
                // ends the scan of this line, but leaves the next one plain.
                if (c == u'"')
                    state = SqlLineState::QuotedName;
                return tokens;
            }
            i = end;
        } else if (isDigit(c) || (c == u'.' && isDigit(next))) {
            const qsizetype end = numberEnd(line, i);
            // Digits that run straight into a word, as in `12ab`, are not coloured as a number.
            // The loop below also steps over the rest, so that the `and` of `1and` is not taken
            // for a keyword.
            if (end == line.size() || !isWordChar(line[end]))
                tokens.push_back({SqlToken::Kind::Number, i, end - i});
            i = end;
            while (i < line.size() && isWordChar(line[i]))
                ++i;
        } else if (isWordChar(c)) {
            qsizetype end = i;
            while (end < line.size() && isWordChar(line[end]))
                ++end;
            if (keywords().contains(line.mid(i, end - i).toString().toUpper()))
                tokens.push_back({SqlToken::Kind::Keyword, i, end - i});
            i = end;
        } else {
            ++i;
        }
    }
    return tokens;
}

SqlHighlighter::SqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    keyword_.setForeground(QColor(0x00, 0x00, 0xA0));
    keyword_.setFontWeight(QFont::Bold);
    string_.setForeground(QColor(0xA0, 0x10, 0x10));
    number_.setForeground(QColor(0x00, 0x70, 0x70));
    comment_.setForeground(QColor(0x70, 0x70, 0x70));
    comment_.setFontItalic(true);
}

void SqlHighlighter::highlightBlock(const QString& text) {
    // Qt gives -1 for a block with no state yet and for the first block, which has none before it;
    // both start as plain.
    const int previous = previousBlockState();
    auto state = previous < 0 ? SqlLineState::Plain : static_cast<SqlLineState>(previous);
    for (const SqlToken& t : sqlTokens(text, state)) {
        // Comment is the fallback here: a kind added to SqlToken would take its format unless it
        // gets a case of its own.
        const QTextCharFormat& format = t.kind == SqlToken::Kind::Keyword  ? keyword_
                                        : t.kind == SqlToken::Kind::String ? string_
                                        : t.kind == SqlToken::Kind::Number ? number_
                                                                           : comment_;
        setFormat(static_cast<int>(t.start), static_cast<int>(t.length), format);
    }
    // Must be set on each pass: when the value differs from the block's last one, Qt highlights
    // the next block as well, so opening a comment recolours the lines after it.
    setCurrentBlockState(static_cast<int>(state));
}
