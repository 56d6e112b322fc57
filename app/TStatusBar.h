#pragma once

#include <QStatusBar>
#include <array>

class QFontMetrics;
class QLabel;

// The main window's status bar: three centred text panels, Panel0 to Panel2, side by side.
// The first two have set widths; the last takes whatever width they leave. The panels are
// placed by hand, so their widths never hold the window at a minimum size.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);

    QLabel& Panel(int index) const { return *panels_.at(static_cast<std::size_t>(index)); }
    // For panels 0 and 1.
    void setPanelWidth(int index, int width);

    // `text` as a panel `width` pixels wide shows it: shortened in its name, never in a count
    // in brackets at its end.
    static QString elidedKeepingCount(const QString& text, const QFontMetrics& metrics, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePanels();

    std::array<QLabel*, 3> panels_;
    std::array<int, 2> widths_{117, 320};
};
