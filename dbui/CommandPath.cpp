/*
 * Runs a command as a chain of callbacks: stop what runs, post the pending edits one data set at a
 * time, start the job, then sort its end. run() moves the command into a shared pointer that the
 * callbacks hold, so it outlives the call and stays unchanged until the last answer. A post may be
 * answered at once or later, and what the following steps throw reaches the caller only in the
 * first case.
 */
#include "dbui/CommandPath.h"

#include "db/DbError.h"
#include "db/TADOConnection.h"
#include "db/TDataSet.h"
#include "widgets/DefaultErrorHandler.h"

#include <QMessageBox>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

bool discardAfterRefusal(QWidget* parent, const QString& refusal) {
    // No is the default button, so pressing Enter keeps the edit and ends the command.
    return QMessageBox::question(parent, u"确认"_s,
                                 u"当前记录的修改没有能保存：\n"_s + refusal +
                                     u"\n\n放弃这些修改，连接新的数据库吗？"_s,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool hasPendingEdit(const TDataSet& dataSet) {
    return dataSet.State() == DataSetState::Edit || dataSet.State() == DataSetState::Insert;
}

} // namespace

CommandPath::CommandPath(TADOConnection& connection, QWidget& window)
    : connection_(connection), window_(window) {}

void CommandPath::run(Command command) {
    connection_.stopWork();
    auto shared = std::make_shared<const Command>(std::move(command));
    settleThen(shared, [this, shared] { startJob(shared); });
}

// Each data set's post is answered before the next one's starts, so that the lane holds one
// request at a time and a refusal stops the rest.
void CommandPath::settleThen(const std::shared_ptr<const Command>& command,
                             std::function<void()> next) {
    // Each call searches from the start again, and a data set already settled is skipped. With two
    // pending, the first answer calls this again, which posts the second, and that answer finds
    // none left and calls next.
    for (TDataSet* dataSet : connection_.dataSets()) {
        if (!hasPendingEdit(*dataSet))
            continue;
        // Called at once, the rest throws to the caller; called by a later answer, it runs
        // under the window's guard.
        auto atOnce = std::make_shared<bool>(true);
        const auto goOn = [this, command, next, atOnce] {
            if (*atOnce)
                settleThen(command, next);
            else
                runGuarded(windowOf(*command), [&] { settleThen(command, next); });
        };
        // Runs however this round is left, by an exception too, so a later call of goOn finds
        // false.
        const auto answered = qScopeGuard([atOnce] { *atOnce = false; });
        if (command->refusal == Refusal::Stops) {
            dataSet->CheckBrowseModeThen(goOn);
            return;
        }
        const QPointer<TDataSet> pending(dataSet);
        const QPointer<QWidget> asking(windowOf(*command));
        try {
            dataSet->CheckBrowseModeThen(goOn, [asking, pending, goOn](const QString& refusal) {
                if (!discardAfterRefusal(asking, refusal))
                    return;
                if (pending)
                    pending->Cancel();
                goOn();
            });
        } catch (const DbError& refusal) {
            if (!discardAfterRefusal(asking, refusal.text()))
                return;
            // Refused at once: with the edit cancelled here, the loop itself goes on to the next
            // data set.
            dataSet->Cancel();
            continue;
        }
        // The rest now belongs to goOn; going on with the loop could start the job before the
        // answer, or twice.
        return;
    }
    next();
}

void CommandPath::startJob(const std::shared_ptr<const Command>& command) {
    try {
        command->start(connection_,
                       [this, command](RequestEnd end, const std::exception_ptr& error) {
                           triage(*command, end, error);
                       });
    } catch (const std::exception&) {
        fail(*command, std::current_exception());
    }
}

void CommandPath::triage(const Command& command, RequestEnd end, const std::exception_ptr& error) {
    if (command.ended)
        command.ended(end);
    if (end == RequestEnd::Failed) {
        fail(command, error);
        return;
    }
    // Without shows, Done is shown, and an end that is neither Done nor Failed goes to
    // showsNothing.
    if (command.shows ? command.shows(end) : end == RequestEnd::Done) {
        if (command.show)
            runGuarded(windowOf(command), [&] { command.show(end); });
    } else if (command.showsNothing) {
        command.showsNothing();
    }
}

void CommandPath::fail(const Command& command, const std::exception_ptr& error) {
    // Comes before the report, which may throw and would leave the changes of start in place.
    if (command.failed)
        command.failed(error);
    if (command.reportsFailure)
        reportFailure(windowOf(command), error);
}

QWidget* CommandPath::windowOf(const Command& command) const {
    return command.from ? command.from.data() : &window_;
}
