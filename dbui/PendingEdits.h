#pragma once

class QWidget;
class TADOConnection;

// Before a connection is replaced: posts the pending edit of each of its data sets while it still
// lives. Where the database refuses one, asks whether to discard it; false when the user keeps
// it, and then nothing may be closed.
bool settlePendingEdits(TADOConnection& connection, QWidget* parent);
