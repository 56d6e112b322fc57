#pragma once

#include "db/ConnectionWorker.h"

#include <functional>

class TADOConnection;

// The benchmark drives the program's own path: its data sets read and write on the
// connection's worker, and the measuring thread runs the event loop until the answer is there.

// Calls `start` with a Finish and runs the event loop until that has run; throws the request's
// error, or DbError where it ended without being done.
void awaitRequest(const std::function<void(ConnectionWorker::Finish)>& start);
// Runs the event loop until the connection's worker runs no request.
void awaitIdle(const TADOConnection& connection);
