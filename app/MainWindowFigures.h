#pragma once

#include <QSize>

// Where the main window's resizable members go. Widths and left edges follow the window's outer
// width; the list and the grid reach down to the status bar and no further.
struct MainWindowFigures {
    int gridWidth = 0;
    int gridHeight = 0;
    int listHeight = 0;
    int comboBoxLeft = 0;
    int buttonLeft = 0;
    int editWidth = 0;
    int panel1Width = 0;
};

// `outer` is the window's size with its frame, caption and menu; `statusBarTop` is the status
// bar's top edge in the coordinates that the list and the grid are placed in.
MainWindowFigures mainWindowFigures(QSize outer, int statusBarTop);

// The top edge that the list and the grid keep.
inline constexpr int listAndGridTop = 27;
