#include "db/TADOConnection.h"

#include "db/TDataSet.h"

TADOConnection::TADOConnection() = default;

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
    if (worker_)
        worker_->setConnectionSetup(connectionString_, [timeouts = timeouts_](LaneConnection& c) {
            c.setTimeouts(timeouts);
        });
}

ConnectionWorker& TADOConnection::useWorker() {
    if (!worker_) {
        worker_ = std::make_unique<ConnectionWorker>();
        QObject::connect(
            worker_.get(), &ConnectionWorker::connectionTraits, worker_.get(),
            [this](const std::optional<DriverTraits>& traits) { openTraits_ = traits; });
        configureWorker();
    }
    return *worker_;
}

LaneConnection& TADOConnection::atOnce() {
    if (!atOnce_)
        atOnce_ = std::make_unique<LaneConnection>();
    atOnce_->setConnectionString(connectionString_);
    atOnce_->setTimeouts(timeouts_);
    return *atOnce_;
}

void TADOConnection::run(ConnectionWorker::Job job, ConnectionWorker::Finish finish) {
    if (worker_) {
        worker_->start(std::move(job), std::move(finish));
        return;
    }
    class AtOnce : public RequestContext {
    public:
        bool stopRequested() const override { return false; }
        void deliver(std::function<void()> step) override { step(); }
    } context;
    std::exception_ptr error;
    try {
        job(atOnce(), context);
    } catch (...) {
        error = std::current_exception();
    }
    if (finish)
        finish(error ? RequestEnd::Failed : RequestEnd::Done, error);
}

void TADOConnection::runAside(QString activity, ConnectionWorker::AsideJob job,
                              ConnectionWorker::Finish finish) {
    if (worker_) {
        worker_->startAside(std::move(activity), std::move(job), std::move(finish));
        return;
    }
    run([job = std::move(job)](LaneConnection&, RequestContext& context) { job(context); },
        std::move(finish));
}

bool TADOConnection::waiting() const {
    return worker_ && worker_->isWaiting();
}

void TADOConnection::stopWork() {
    if (worker_)
        worker_->stop();
}

bool TADOConnection::Connected() const {
    return (atOnce_ && atOnce_->Connected()) || openTraits_.has_value();
}

DriverTraits TADOConnection::traits() const {
    if (atOnce_ && atOnce_->Connected())
        return atOnce_->traits();
    return openTraits_.value_or(DriverTraits());
}

void TADOConnection::Close() noexcept {
    if (worker_)
        worker_->closeConnection();
    // A copy: a data set may detach while it closes.
    for (TDataSet* dataSet : std::vector<TDataSet*>(dataSets_))
        dataSet->Close();
    if (atOnce_)
        atOnce_->Close();
}

void TADOConnection::attach(TDataSet& dataSet) {
    dataSets_.push_back(&dataSet);
}

void TADOConnection::detach(TDataSet& dataSet) noexcept {
    std::erase(dataSets_, &dataSet);
}
