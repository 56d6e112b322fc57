#pragma once

#include <algorithm>

// How many rows each piece of a result holds where rows are shown while the rest is read: the
// first piece is small, so that the first rows show at once; later ones grow, so that the
// hand-overs are few and each is short for the window, which adds every piece to its store.
struct PieceRows {
    static constexpr int first = 1024;
    static constexpr int largest = 16384;
    static constexpr int after(int rows) { return std::min(rows * 4, largest); }
};
