/*
 * Replaces the open connection in one CommandPath command. Its start step empties the window,
 * closes the old connection, sets the new string and requests the table names; its show step then
 * hands those names to the window. Between the two, a shared Listing carries the result.
 */
#include "connect/ConnectSequence.h"

#include "connect/ConnectionKind.h"
#include "db/LaneConnection.h"
#include "db/TADOConnection.h"
#include "dbui/CommandPath.h"
#include "dbui/WaitIndicator.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Connecting shows its progress in the dialog it started from, along its bottom edge, for as
// long as the connect waits: the work that follows shows in the main window only.
void showWaitIn(QWidget& dialog, TADOConnection& connection) {
    // At most one indicator per dialog: a retry removes the one left by the last attempt. Deleting
    // the null of a first attempt does nothing.
    delete dialog.findChild<WaitIndicator*>(QString(), Qt::FindDirectChildrenOnly);
    auto* indicator = new WaitIndicator(&dialog);
    indicator->setAutoFillBackground(true);
    constexpr int height = 26;
    // A strip 2 pixels in from the edges: in a dialog of 300 by 200 it starts at y 172 and is 296
    // wide.
    indicator->setGeometry(2, dialog.height() - height - 2, dialog.width() - 4, height);
    indicator->raise();
    indicator->followOneWait(&connection.worker());
}

struct Listing {
    QStringList tables;
    QString warning;
};

} // namespace

void runConnectSequence(ConnectingWindow& window, const ConnectionKind& kind, QWidget* dialog,
                        const std::function<void()>& connected) {
    CommandPath& path = window.commandPath();
    // Guarded, because the dialog may be destroyed while the connect is still waiting; the later
    // steps test it before use.
    const QPointer<QWidget> from(dialog);
    auto listing = std::make_shared<Listing>();
    CommandPath::Command command;
    command.refusal = CommandPath::Refusal::AsksToDiscard;
    command.from = from;
    command.start = [&window, kind, from, listing](TADOConnection& connection,
                                                   CommandPath::Finish finish) {
        // Must come before Close(), so that the window can let go of what belongs to the old
        // connection.
        window.connectionClosing();
        connection.Close();
        connection.setConnectionString(kind.connectionString);
        if (from)
            showWaitIn(*from, connection);
        connection.run(
            [listing](auto& lane, RequestContext&) {
                lane.GetTableNames(listing->tables);
                listing->warning = lane.fileWarning();
            },
            std::move(finish));
    };
    // The dialog hides only here, so a failed connect leaves it open with its values. The warning
    // comes last, when the window already shows the connection.
    command.show = [&window, kind, from, listing, connected,
                    parent = QPointer<QWidget>(path.window())](RequestEnd) {
        window.connectionOpened(kind, listing->tables);
        if (from)
            from->hide();
        if (connected)
            connected();
        if (!listing->warning.isEmpty())
            QMessageBox::warning(parent, QCoreApplication::applicationName(), listing->warning);
    };
    path.run(std::move(command));
}
