#pragma once

#include <QList>
#include <QRect>

class QSettings;
class QWidget;
class SettingsWriter;

// A window's place and size from one run of the program to the next.
namespace WindowPlacement {

// Where a window kept at `saved` (its inner rectangle) goes on screens whose free areas are
// `screens`, the first the primary one: where it was while enough of its top edge shows on one
// of them to take it by, else in the middle of the primary screen; never larger than the screen
// it is on, nor smaller than `smallest`.
QRect onScreens(const QRect& saved, const QList<QRect>& screens, QSize smallest);

// Gives `window` the place and size kept under `group`, if any were; the screens are those
// there are now. Values that are missing or make no sense leave the window as it is.
void restore(QWidget& window, const QSettings& settings, const QString& group);
// Keeps where `window` is now, and whether it is maximized.
void save(const QWidget& window, SettingsWriter& writer, const QString& group);

} // namespace WindowPlacement
