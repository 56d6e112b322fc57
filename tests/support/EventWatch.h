#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <functional>

// Calls `seen` for each event of `type` that `widget` receives, for as long as it lives.
class EventWatch : public QObject {
public:
    EventWatch(QWidget* widget, QEvent::Type type, std::function<void(QEvent*)> seen)
        : type_(type), seen_(std::move(seen)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_)
            seen_(event);
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void(QEvent*)> seen_;
};
