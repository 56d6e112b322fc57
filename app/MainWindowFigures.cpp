/*
 * Computes the main window's resizable sizes and left edges by subtracting fixed amounts from its
 * outer width and the status bar's top edge.
 */
#include "app/MainWindowFigures.h"

#include <algorithm>

MainWindowFigures mainWindowFigures(QSize outer, int statusBarTop) {
    // A very small window gets empty members rather than negative sizes.
    const auto atLeastZero = [](int v) { return std::max(v, 0); };
    const int width = outer.width();
    // A status bar top of 433 gives 433 - 27 = 406.
    const int height = atLeastZero(statusBarTop - listAndGridTop);
    return {.gridWidth = atLeastZero(width - 122),
            .gridHeight = height,
            .listHeight = height,
            .comboBoxLeft = width - 162,
            .buttonLeft = width - 80,
            .editWidth = atLeastZero(width - 550),
            .panel1Width = atLeastZero(width - 290)};
}
