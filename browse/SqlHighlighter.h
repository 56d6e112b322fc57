#pragma once

#include <QStringView>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <vector>

// One highlighted stretch of a line of SQL.
struct SqlToken {
    enum class Kind { Keyword, String, Number, Comment };
    Kind kind;
    qsizetype start;
    qsizetype length;
};

// What a line leaves open for the next one.
enum class SqlLineState { Plain, BlockComment, String, QuotedName };

// The stretches of `line` worth highlighting, given what the line before left open; `state`
// becomes what this one leaves open. Quoted names ("x", `x`, [x]) are not highlighted, nor is
// anything inside them.
std::vector<SqlToken> sqlTokens(QStringView line, SqlLineState& state);

// Colours the keywords, strings, numbers and comments of a statement box.
class SqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit SqlHighlighter(QTextDocument* document);

protected:
    void highlightBlock(const QString& text) override;

private:
    QTextCharFormat keyword_;
    QTextCharFormat string_;
    QTextCharFormat number_;
    QTextCharFormat comment_;
};
