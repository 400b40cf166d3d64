// The wait of a long press: `elapsed` fires once `interval` milliseconds after
// start() unless stop() came first. It runs on the TimerSource that the
// registry serves (a hand-driven clock in tests), else on real timers.
#pragma once

#include "core/util/timer_source.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class HoldTimer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged FINAL)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged FINAL)
public:
    explicit HoldTimer(QObject *parent = nullptr);
    ~HoldTimer() override;

    int interval() const { return m_interval; }
    void setInterval(int ms);
    bool running() const { return m_pending && m_pending->isActive(); }

    // Starts the wait again from its beginning.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void intervalChanged();
    void runningChanged();
    void elapsed();

private:
    int m_interval = 500;
    std::unique_ptr<PendingTimer> m_pending;
};
