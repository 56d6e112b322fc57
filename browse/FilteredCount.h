#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class TDataSource;

// Panel 2 while the rows shown are filtered: what it said before, then how many of how many
// rows show; what it said comes back when the filter goes, unless another text replaced it.
class FilteredCount : public QObject {
    Q_OBJECT
public:
    FilteredCount(TDataSource& source, QLabel& panel, QObject* parent = nullptr);

    // " 筛选：(12/830)" after `before`: 12 rows of 830 show.
    static QString text(const QString& before, int shown, int all);

private:
    void follow();

    QPointer<TDataSource> source_;
    QPointer<QLabel> panel_;
    bool showing_ = false;
    QString before_;
    QString written_;
};
