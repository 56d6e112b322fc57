/*
 * Follows a ConnectionWorker through its signals and shows a text, a progress bar and a button
 * while it is busy. Progress signals store the counts, and refresh(), driven by a short tick,
 * decides from the worker's present state what to show. A second timer keeps the note of a cancel
 * visible after the work has ended. When only one wait is followed, three flags record its start
 * and end, and the widget then deletes itself.
 */
#include "dbui/WaitIndicator.h"

#include "db/ConnectionWorker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

constexpr int tickMs = 100;
constexpr int noteMs = 6000;
// A progress bar counts in int; rows beyond that are shown scaled.
constexpr qint64 barScale = 1000;

} // namespace

WaitIndicator::WaitIndicator(QWidget* parent)
    : QWidget(parent), bar_(new QProgressBar(this)), label_(new QLabel(this)),
      button_(new QPushButton(this)) {
    setObjectName(u"WaitIndicator"_s);
    bar_->setObjectName(u"WaitProgress"_s);
    label_->setObjectName(u"WaitText"_s);
    button_->setObjectName(u"WaitButton"_s);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(label_);
    layout->addWidget(bar_, 1);
    layout->addWidget(button_);
    bar_->setTextVisible(true);
    bar_->setMinimumWidth(80);
    button_->setFocusPolicy(Qt::NoFocus);
    tick_.setInterval(tickMs);
    connect(&tick_, &QTimer::timeout, this, &WaitIndicator::refresh);
    noteTimer_.setSingleShot(true);
    noteTimer_.setInterval(noteMs);
    // When the note's time is up, a widget that followed one wait is finished. Otherwise it hides
    // only if the worker is idle, since refresh() governs what shows during work.
    connect(&noteTimer_, &QTimer::timeout, this, [this] {
        if (waitEnded_)
            deleteLater();
        else if (!worker_ || !worker_->isBusy())
            setShown(false);
    });
    connect(button_, &QPushButton::clicked, this, &WaitIndicator::press);
    // An explicit hide keeps the widget from appearing together with its parent.
    QWidget::setVisible(false);
}

void WaitIndicator::setWorker(ConnectionWorker* worker) {
    if (worker_)
        disconnect(worker_, nullptr, this, nullptr);
    worker_ = worker;
    if (!worker_)
        return;
    connect(worker_, &ConnectionWorker::busyChanged, this, &WaitIndicator::onBusyChanged);
    connect(worker_, &ConnectionWorker::readingChanged, this, &WaitIndicator::refresh);
    connect(worker_, &ConnectionWorker::progressed, this, &WaitIndicator::onProgress);
    connect(worker_, &ConnectionWorker::cancelled, this, &WaitIndicator::onCancelled);
    // The worker may already be busy, in which case its signal has come and gone; the present
    // state is fed in by hand.
    onBusyChanged(worker_->isBusy());
}

// The flags are set before setWorker(), which calls onBusyChanged() at once and reads them there.
// Without a worker no end would ever come, so the widget goes right away.
void WaitIndicator::followOneWait(ConnectionWorker* worker) {
    oneWait_ = true;
    waitStarted_ = worker && worker->isBusy();
    setWorker(worker);
    if (!worker)
        deleteLater();
}

// A cancel's note comes right after the end, in the same call: whether one shows is known once
// that call has returned.
void WaitIndicator::endOneWait() {
    // Set at once, so that a request starting before the deferred call runs is not taken for the
    // one followed.
    waitEnded_ = true;
    QTimer::singleShot(0, this, [this] {
        if (worker_)
            disconnect(worker_, nullptr, this, nullptr);
        worker_ = nullptr;
        // With a note showing, the note timer does the deleting instead.
        if (!noteTimer_.isActive())
            deleteLater();
    });
}

void WaitIndicator::onBusyChanged(bool busy) {
    if (oneWait_) {
        // An idle report before the start, such as the one from setWorker(), is not the end of the
        // wait; reports after the end belong to other work.
        if (waitEnded_ || (!busy && !waitStarted_))
            return;
        waitStarted_ = true;
        if (!busy)
            endOneWait();
    }
    // Cleared at both start and end, so one request's counts never show in the next.
    rows_ = 0;
    expected_ = -1;
    if (busy) {
        noteTimer_.stop();
        tick_.start();
        refresh();
    } else {
        tick_.stop();
        if (!noteTimer_.isActive())
            setShown(false);
    }
}

void WaitIndicator::onProgress(qint64 rows, qint64 expected) {
    rows_ = rows;
    expected_ = expected;
    if (isVisible())
        refresh();
}

void WaitIndicator::onCancelled(const QString& note) {
    if (oneWait_ && !waitStarted_)
        return;
    // With the tick stopped, refresh() is no longer called regularly and does not write over the
    // note.
    tick_.stop();
    bar_->hide();
    button_->hide();
    label_->setText(note);
    label_->setToolTip(note);
    setShown(true);
    noteTimer_.start();
}

QString WaitIndicator::elapsedText() const {
    const double seconds = worker_ ? static_cast<double>(worker_->elapsedMs()) / 1000.0 : 0.0;
    return u"已用时 %1 秒"_s.arg(seconds, 0, 'f', 1);
}

void WaitIndicator::refresh() {
    if (!worker_ || !worker_->isBusy())
        return;
    // This also clears a previous request's note, which would otherwise stay during the first half
    // second of the new one.
    if (worker_->elapsedMs() < showAfterMs) {
        setShown(false);
        return;
    }
    const bool reading = worker_->isReading();
    const QString activity = worker_->activity();
    const QString rows = QLocale(QLocale::Chinese).toString(rows_);
    label_->setText(elapsedText());
    label_->setToolTip(QString());
    button_->setText(reading || !activity.isEmpty() ? u"停止"_s : u"取消"_s);
    button_->setToolTip(reading ? u"停止读取，保留已经读到的记录（Esc）"_s
                        : activity.isEmpty() ? u"不再等待数据库的回答"_s
                                             : u"停止，一切保持原样（Esc）"_s);
    button_->show();
    bar_->show();
    if (!activity.isEmpty()) {
        // A bar without an end shows no text: what goes on is in its tip too.
        bar_->setRange(0, 0);
        bar_->setFormat(activity);
        bar_->setToolTip(activity);
    } else if (reading && expected_ > 0) {
        bar_->setRange(0, static_cast<int>(barScale));
        // With 5000 of 20000 rows read the value is 5000 * 1000 / 20000 = 250 of 1000, shown as
        // 25%. Rows beyond the expected number leave the bar full.
        bar_->setValue(static_cast<int>(std::min(rows_, expected_) * barScale / expected_));
        bar_->setFormat(u"%1 行（%p%）"_s.arg(rows));
    } else if (reading) {
        // A bar without an end shows no text: the rows read go into the tip instead.
        bar_->setRange(0, 0);
        bar_->setFormat(u"已读取 %1 行"_s.arg(rows));
        bar_->setToolTip(bar_->format());
    } else {
        bar_->setRange(0, 0);
        bar_->setFormat(u"正在等待数据库"_s);
    }
    setShown(true);
}

// The worker's state is read again at the click, because the button's text can be as old as the
// last tick.
void WaitIndicator::press() {
    if (!worker_ || !worker_->isBusy())
        return;
    if (worker_->isReading() || !worker_->activity().isEmpty())
        worker_->stop();
    else
        worker_->cancel();
}

void WaitIndicator::setShown(bool shown) {
    if (shown == isVisible())
        return;
    setVisible(shown);
}
