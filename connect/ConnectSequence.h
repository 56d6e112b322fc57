#pragma once

#include <QStringList>
#include <functional>

class CommandPath;
struct ConnectionKind;
class QWidget;

// The window a connection is made for: what it shows of the connection before and after.
class ConnectingWindow {
public:
    // The path the connect runs on, with the connection it replaces.
    virtual CommandPath& commandPath() = 0;
    // The old connection is about to go: nothing shown may still belong to it.
    virtual void connectionClosing() = 0;
    // `kind`'s connection is open and lists `tables`.
    virtual void connectionOpened(const ConnectionKind& kind, const QStringList& tables) = 0;

protected:
    ~ConnectingWindow() = default;
};

// Replaces the connection by `kind`'s and lists its tables. Throws DbError when the connection
// cannot be opened or listed where that is known at once; everything after that step is then
// left undone, so the window keeps what connectionClosing() left and `dialog` stays open. A
// pending edit is posted first; when that fails and the user keeps the edit, nothing is done at
// all. Once it succeeded, `dialog` hides, the window shows the connection and `connected` runs.
void runConnectSequence(ConnectingWindow& window, const ConnectionKind& kind,
                        QWidget* dialog = nullptr, const std::function<void()>& connected = {});
