/*
 * Saves a window's geometry through the SettingsWriter and restores it onto the screens present
 * now. restore() drops incomplete or implausible values, then lets onScreens() choose a screen and
 * fit the rectangle to it before the window is moved.
 */
#include "widgets/WindowPlacement.h"

#include "widgets/SettingsWriter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// How much of the window's top edge must show to take it by with the mouse.
constexpr int graspWidth = 100;
constexpr int graspHeight = 20;
// Beyond this a kept number is not a place on any desktop.
constexpr int farthest = 1 << 20;

int overlap(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : common.width() * common.height();
}

// A missing key or a text that is no number fails the conversion and gives nullopt, as does a
// value out of range.
std::optional<int> number(const QSettings& settings, const QString& key) {
    bool ok = false;
    const int n = settings.value(key).toInt(&ok);
    if (!ok || n < -farthest || n > farthest)
        return std::nullopt;
    return n;
}

} // namespace

namespace WindowPlacement {

QRect onScreens(const QRect& saved, const QList<QRect>& screens, QSize smallest) {
    if (screens.isEmpty())
        return saved;
    // Only this strip decides whether the old place is kept. With one 1920x1080 screen at the
    // origin, a window saved at x 1900 and 800 wide shows 20 pixels of it, fewer than 100, and is
    // centred instead.
    const QRect topEdge(saved.left(), saved.top(), saved.width(), graspHeight);
    const QRect* home = nullptr;
    // The whole height of the strip must lie on the screen, and a window narrower than 100 pixels
    // must show its full width. Of several fitting screens the one with the largest overlap wins,
    // the earlier one on a tie.
    for (const QRect& screen : screens) {
        const QRect shown = topEdge.intersected(screen);
        if (shown.width() >= std::min(graspWidth, saved.width()) && shown.height() >= graspHeight)
            if (!home || overlap(saved, screen) > overlap(saved, *home))
                home = &screen;
    }
    const QRect& screen = home ? *home : screens.front();
    // The screen's limit is applied last, so it wins where `smallest` is larger than the screen.
    QSize size = saved.size().expandedTo(smallest).boundedTo(screen.size());
    QRect placed(saved.topLeft(), size);
    if (!home)
        placed.moveCenter(screen.center());
    // The top edge stays on its screen, below the screen's own top.
    if (placed.top() < screen.top())
        placed.moveTop(screen.top());
    // The height already fits the screen, so this cannot push the top above it. On a screen with
    // rows 0 to 1079, a top of 900 and a height of 600 end at 1499; moving the bottom to 1079 puts
    // the top at 480.
    if (placed.bottom() > screen.bottom())
        placed.moveBottom(screen.bottom());
    return placed;
}

void restore(QWidget& window, const QSettings& settings, const QString& group) {
    if (!readWhole(settings))
        return;
    const QString prefix = group + u'/';
    const auto x = number(settings, prefix + u"x"_s);
    const auto y = number(settings, prefix + u"y"_s);
    const auto width = number(settings, prefix + u"width"_s);
    const auto height = number(settings, prefix + u"height"_s);
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
        return;
    // The primary screen goes in first because onScreens() falls back on the front of the list.
    QList<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens << screen->availableGeometry();
    }
    window.setGeometry(onScreens(QRect(*x, *y, *width, *height), screens,
                                 window.minimumSizeHint().expandedTo(QSize(200, 150))));
    // Comes after setGeometry(), so that the window has a normal place to return to. Comparing as
    // text accepts a stored bool as well as the word read from a file.
    if (settings.value(prefix + u"maximized"_s).toString() == u"true"_s)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void save(const QWidget& window, SettingsWriter& writer, const QString& group) {
    const bool maximized = window.isMaximized();
    // A maximized window keeps the place it goes back to.
    const QRect place = maximized ? window.normalGeometry() : window.geometry();
    const QString prefix = group + u'/';
    // Without a valid rectangle the numbers kept earlier stay, and only the maximized state is
    // updated.
    if (place.isValid()) {
        writer.write(prefix + u"x"_s, place.x());
        writer.write(prefix + u"y"_s, place.y());
        writer.write(prefix + u"width"_s, place.width());
        writer.write(prefix + u"height"_s, place.height());
    }
    writer.write(prefix + u"maximized"_s, maximized);
}

} // namespace WindowPlacement
