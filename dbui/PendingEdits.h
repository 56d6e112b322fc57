#pragma once

#include <functional>

class QWidget;
class TADOConnection;

// Before a connection is replaced: posts the pending edit of each of its data sets while it still
// lives, then runs `next` (at once, or once the database has answered). Where the database
// refuses one, asks whether to discard it; when the user keeps it, `next` does not run and
// nothing may be closed.
void settlePendingEdits(TADOConnection& connection, QWidget* parent, std::function<void()> next);
