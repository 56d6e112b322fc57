#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

class QToolButton;
class TDataSet;
class TDataSource;

// The record navigator: ten buttons acting on the data set of its data source. A button is
// enabled only when it can act; a pending cell editor is committed before any button acts,
// and failures are shown in a message box.
class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    enum class Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
    static constexpr int buttonCount = 10;

    explicit TDBNavigator(QWidget* parent = nullptr);

    TDataSource* DataSource() const { return dataSource_; }
    void setDataSource(TDataSource* source);

    QToolButton* button(Button which) const;
    // What a click on the button does, when the button is enabled.
    void BtnClick(Button which);

    QSize sizeHint() const override;

private:
    TDataSet* dataSet() const;
    void act(Button which);
    void updateButtons();

    QPointer<TDataSource> dataSource_;
    std::array<QToolButton*, buttonCount> buttons_{};
};
