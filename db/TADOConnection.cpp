#include "db/TADOConnection.h"

#include "db/TDataSet.h"

TADOConnection::TADOConnection() : worker_(std::make_unique<ConnectionWorker>()) {
    // Context the worker: its signal never reaches a connection that is gone.
    QObject::connect(worker_.get(), &ConnectionWorker::connectionTraits, worker_.get(),
                     [this](const std::optional<DriverTraits>& traits) { openTraits_ = traits; });
    configureWorker();
}

// The worker goes first, so that no request's Finish runs while the data sets close; what
// asks for the worker afterwards finds none.
TADOConnection::~TADOConnection() {
    worker_.reset();
    Close();
}

void TADOConnection::setConnectionString(const QString& connectionString) {
    connectionString_ = connectionString;
    configureWorker();
}

void TADOConnection::setTimeouts(const ConnectionTimeouts& timeouts) {
    timeouts_ = timeouts;
    configureWorker();
}

void TADOConnection::configureWorker() {
    worker_->setConnectionSetup(
        connectionString_, [timeouts = timeouts_](LaneConnection& c) { c.setTimeouts(timeouts); });
}

void TADOConnection::run(ConnectionWorker::Job job, ConnectionWorker::Finish finish) {
    worker_->start(std::move(job), std::move(finish));
}

void TADOConnection::runAside(QString activity, ConnectionWorker::AsideJob job,
                              ConnectionWorker::Finish finish) {
    worker_->startAside(std::move(activity), std::move(job), std::move(finish));
}

bool TADOConnection::waiting() const {
    return worker_ && worker_->isWaiting();
}

void TADOConnection::stopWork() {
    if (worker_)
        worker_->stop();
}

bool TADOConnection::Connected() const {
    return openTraits_.has_value();
}

DriverTraits TADOConnection::traits() const {
    return openTraits_.value_or(DriverTraits());
}

void TADOConnection::Close() noexcept {
    if (worker_)
        worker_->closeConnection();
    // A copy: a data set may detach while it closes.
    for (TDataSet* dataSet : std::vector<TDataSet*>(dataSets_))
        dataSet->Close();
}

void TADOConnection::attach(TDataSet& dataSet) {
    dataSets_.push_back(&dataSet);
}

void TADOConnection::detach(TDataSet& dataSet) noexcept {
    std::erase(dataSets_, &dataSet);
}
