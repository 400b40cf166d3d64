/*
 * Maps Qt key codes to turn directions; the page view map adds one key and leaves the rest to the
 * zone map, so a key added there serves both.
 */
#include "features/home/widgets/turn_keys.h"

#include <QJSEngine>

TurnKeys::Direction TurnKeys::pageViewDirection(int key)
{
    if (key == Qt::Key_Enter)
        return Forward;
    return zoneDirection(key);
}

TurnKeys::Direction TurnKeys::zoneDirection(int key)
{
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
    case Qt::Key_Return:
        return Forward;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_Backspace:
        return Back;
    default:
        return None;
    }
}
