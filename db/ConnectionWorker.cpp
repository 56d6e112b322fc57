#include "db/ConnectionWorker.h"

#include "db/WorkerLane.h"

#include <chrono>
#include <limits>
#include <thread>

using namespace Qt::StringLiterals;
using WorkerLane::Lane;

namespace {

// At shutdown, how long the threads get to close their connections before they are left to
// the end of the process.
constexpr auto shutdownGrace = std::chrono::seconds(1);

} // namespace

ConnectionWorker::ConnectionWorker(QObject* parent) : QObject(parent) {}

ConnectionWorker::~ConnectionWorker() {
    finish_ = nullptr;
    current_ = 0;
    running_.reset();
    for (std::shared_ptr<Lane>* slot : {&lane_, &aside_}) {
        if (*slot)
            retire(*slot);
        slot->reset();
    }
    const auto deadline = std::chrono::steady_clock::now() + shutdownGrace;
    for (const auto& weak : retired_) {
        if (const std::shared_ptr<Lane> lane = weak.lock()) {
            std::unique_lock lock(lane->mutex);
            lane->ended.wait_until(lock, deadline, [&] { return lane->finished; });
        }
    }
}

void ConnectionWorker::setConnectionSetup(QString connectionString, Setup setup) {
    connectionString_ = std::move(connectionString);
    setup_ = std::move(setup);
}

std::shared_ptr<Lane> ConnectionWorker::idleLaneIn(std::shared_ptr<Lane>& slot) {
    if (slot && !slot->busy())
        return slot;
    if (slot)
        retire(slot);
    auto lane = std::make_shared<Lane>();
    connect(
        &lane->relay, &WorkerLane::Relay::posted, this,
        [this, weak = std::weak_ptr<Lane>(lane)] { onPosted(weak); }, Qt::QueuedConnection);
    std::thread(WorkerLane::run, lane).detach();
    slot = lane;
    return lane;
}

void ConnectionWorker::retire(const std::shared_ptr<Lane>& lane) {
    lane->requestStop(std::numeric_limits<quint64>::max());
    {
        const std::lock_guard lock(lane->mutex);
        lane->closing = true;
    }
    lane->wake.notify_all();
    lane->relay.disconnect(this);
    std::erase_if(retired_, [](const std::weak_ptr<Lane>& weak) { return weak.expired(); });
    retired_.push_back(lane);
}

void ConnectionWorker::start(Job job, Finish finish) {
    while (current_)
        stop();
    queue(idleLaneIn(lane_), std::move(job), std::move(finish));
}

void ConnectionWorker::startAside(QString activity, AsideJob job, Finish finish) {
    while (current_)
        stop();
    activity_ = std::move(activity);
    // A superseded sort may still be running there; the next one does not wait for it.
    queue(
        idleLaneIn(aside_),
        [job = std::move(job)](LaneConnection&, RequestContext& context) { job(context); },
        std::move(finish));
}

void ConnectionWorker::queue(const std::shared_ptr<Lane>& lane, Job job, Finish finish) {
    current_ = ++lastId_;
    running_ = lane;
    finish_ = std::move(finish);
    clock_.start();
    const bool aside = lane == aside_;
    {
        const std::lock_guard lock(lane->mutex);
        lane->tasks.push_back({current_, aside ? QString() : connectionString_,
                               aside ? Setup() : setup_, std::move(job)});
    }
    lane->wake.notify_one();
    emit busyChanged(true);
}

void ConnectionWorker::setReading(bool reading) {
    if (reading == reading_)
        return;
    reading_ = reading;
    emit readingChanged(reading);
}

void ConnectionWorker::reportProgress(qint64 rows, qint64 expected) {
    emit progressed(rows, expected);
}

void ConnectionWorker::stop() {
    if (!current_)
        return;
    if (running_)
        running_->requestStop(current_);
    endCurrent(RequestEnd::Stopped, nullptr);
}

void ConnectionWorker::cancel() {
    if (!current_)
        return;
    QString note = u"已取消。"_s;
    if (running_ && running_ != lane_) {
        running_->requestStop(current_);
    } else if (lane_) {
        lane_->requestStop(current_);
        if (lane_->busy()) {
            // The call may not return for a long time: the next request gets a connection of its
            // own, and this one is closed once the driver lets go of it.
            const std::shared_ptr<Lane> lane = lane_;
            retire(lane);
            lane_.reset();
            std::thread([lane] { lane->watch.cancelAll(); }).detach();
            note += u"已请求数据库停止正在执行的操作；原来的连接在后台关闭，下次操作时重新连接。"_s;
        }
    }
    endCurrent(RequestEnd::Cancelled, nullptr);
    emit cancelled(note);
}

void ConnectionWorker::closeConnection() {
    while (current_)
        stop();
    if (lane_)
        retire(lane_);
    lane_.reset();
    emit connectionTraits(std::nullopt);
}

bool ConnectionWorker::isIdle() const {
    if ((lane_ && lane_->busy()) || (aside_ && aside_->busy()))
        return false;
    for (const auto& weak : retired_) {
        if (const std::shared_ptr<Lane> lane = weak.lock()) {
            const std::lock_guard lock(lane->mutex);
            if (!lane->finished)
                return false;
        }
    }
    return true;
}

// One posting for each pass of the event loop: pieces that arrived together would otherwise be
// taken in one go, with nothing painted and no input answered in between. The next notice goes
// out before the step runs, so that a step waiting in an event loop of its own still sees the
// later postings, in order; a retired lane's relay is disconnected and takes it nowhere.
void ConnectionWorker::onPosted(const std::weak_ptr<Lane>& weak) {
    WorkerLane::Posting posting;
    bool more = false;
    const std::shared_ptr<Lane> lane = weak.lock();
    if (!lane || !lane->takePosting(posting, more))
        return;
    if (more)
        emit lane->relay.posted();
    // The lane aside never opens its connection: it says nothing of the connection's state.
    if (posting.finished && lane != aside_)
        emit connectionTraits(posting.openConnectionTraits);
    if (posting.finished)
        onFinished(posting.id, posting.error);
    else
        onDelivered(posting.id, posting.step);
}

void ConnectionWorker::onDelivered(quint64 id, const std::function<void()>& step) {
    if (id != current_)
        return;
    try {
        step();
    } catch (...) {
        if (running_)
            running_->requestStop(id);
        endCurrent(RequestEnd::Failed, std::current_exception());
    }
}

void ConnectionWorker::onFinished(quint64 id, const std::exception_ptr& error) {
    if (id != current_)
        return;
    endCurrent(error ? RequestEnd::Failed : RequestEnd::Done, error);
}

// The window is told first, so that the controls a wait disabled are back before the request's
// own steps set them as those decide.
void ConnectionWorker::endCurrent(RequestEnd end, const std::exception_ptr& error) {
    current_ = 0;
    running_.reset();
    activity_.clear();
    const Finish finish = std::exchange(finish_, nullptr);
    setReading(false);
    emit busyChanged(false);
    if (finish)
        finish(end, error);
}
