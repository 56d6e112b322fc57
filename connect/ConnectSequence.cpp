#include "connect/ConnectSequence.h"

#include "connect/ConnectionKind.h"
#include "connect/RecentConnections.h"
#include "db/TADOConnection.h"
#include "dbui/PendingEdits.h"
#include "dbui/WaitIndicator.h"
#include "widgets/DefaultErrorHandler.h"
#include "widgets/MainWindowStates.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Connecting shows its progress in the dialog it started from, along its bottom edge, for as
// long as the connect waits: the work that follows shows in the main window only.
void showWaitIn(QWidget& dialog, TADOConnection& connection) {
    delete dialog.findChild<WaitIndicator*>(QString(), Qt::FindDirectChildrenOnly);
    auto* indicator = new WaitIndicator(&dialog);
    indicator->setAutoFillBackground(true);
    constexpr int height = 26;
    indicator->setGeometry(2, dialog.height() - height - 2, dialog.width() - 4, height);
    indicator->raise();
    indicator->followOneWait(connection.worker());
}

void replaceConnection(const ConnectTarget& target, const ConnectionKind& kind,
                       const QPointer<QWidget>& from, const std::function<void()>& connected) {
    target.ListBox1.clear();
    target.ComboBox1.clear();
    target.States.setConnected(false);
    target.ADOConnection1.Close();
    target.ADOConnection1.setConnectionString(kind.connectionString);
    if (from)
        showWaitIn(*from, target.ADOConnection1);

    struct Listing {
        QStringList tables;
        QString warning;
    };
    auto listing = std::make_shared<Listing>();
    target.ADOConnection1.run(
        [listing](LaneConnection& connection, RequestContext&) {
            connection.GetTableNames(listing->tables);
            listing->warning = connection.fileWarning();
        },
        [target, kind, listing, from, connected](RequestEnd end, const std::exception_ptr& error) {
            QWidget* window = from ? from.data() : target.ListBox1.window();
            if (end == RequestEnd::Failed) {
                reportFailure(window, error);
                return;
            }
            if (end != RequestEnd::Done)
                return;
            target.ListBox1.addItems(listing->tables);
            target.States.setConnected(true);
            target.Panel0.setText(kind.label);
            target.Panel1.setText(kind.detail);
            target.Panel2.setText(u"请选择数据表"_s);
            if (from)
                from->hide();
            if (!kind.recent.kind.isEmpty())
                target.Recent.remember(kind.recent);
            if (connected)
                connected();
            if (!listing->warning.isEmpty())
                QMessageBox::warning(target.ListBox1.window(), QCoreApplication::applicationName(),
                                     listing->warning);
        });
}

} // namespace

void runConnectSequence(const ConnectTarget& target, const ConnectionKind& kind, QWidget* dialog,
                        const std::function<void()>& connected) {
    target.ADOConnection1.stopWork();
    const QPointer<QWidget> from(dialog);
    settlePendingEdits(target.ADOConnection1, dialog, [target, kind, from, connected] {
        replaceConnection(target, kind, from, connected);
    });
}
