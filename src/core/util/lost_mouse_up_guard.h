// Closes presses whose mouse release never reached the window (released
// outside it, or while it had lost the input): the first hover of that mouse
// proves no button is held, so the press is cancelled the way a real cancel is.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWindow>

#include <optional>

class QPointingDevice;

// The bookkeeping, apart from Qt's event plumbing.
class LostMouseUpTracker {
public:
    enum class Kind { Down, Up, Cancel, Hover, Other };
    struct Pointer {
        Kind kind = Kind::Other;
        bool isMouse = true;
        qint64 device = 0;
        int pointer = 0;
        Qt::MouseButtons buttons;
        QPointF position;
        quint64 timestamp = 0;
    };

    // The cancel to dispatch, when this event proves a release was lost: the
    // hover's time and position with the stored down's pointer, device and buttons.
    std::optional<Pointer> handle(const Pointer &event);
    int pendingDowns() const { return int(m_downs.size()); }

private:
    QHash<qint64, Pointer> m_downs;
};

class LostMouseUpGuard : public QObject {
    Q_OBJECT
public:
    explicit LostMouseUpGuard(QObject *parent = nullptr);

    int cancelsDispatched() const { return m_cancels; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dispatchCancel(QPointer<QWindow> window, const QPointingDevice *device, LostMouseUpTracker::Pointer cancel);

    LostMouseUpTracker m_tracker;
    QHash<qint64, QPointer<QWindow>> m_windows;
    int m_cancels = 0;
};

// Call once, after the QGuiApplication exists; the guard lives as long as it.
LostMouseUpGuard *installLostMouseUpGuard();
