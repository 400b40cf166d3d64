// What the reader views reload their chart on when an optimised copy changes:
// `enhanceReadyTick` moves on whenever a built copy is stored, and
// `subscribeChartOptimisation` callbacks run when a chart's optimisation choice
// or settings change. EnhanceStatus (features/home/enhance/enhanced_open)
// drives both through notify*() each time its own ticks move on.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class ReaderReloadSignals : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("process-wide; reached through the reader views")
    Q_PROPERTY(int enhanceReadyTick READ enhanceReadyTick NOTIFY enhanceReadyTickChanged FINAL)
public:
    explicit ReaderReloadSignals(QObject *parent = nullptr) : QObject(parent) {}
    static ReaderReloadSignals *instance();

    int enhanceReadyTick() const { return m_tick; }
    // The connection ends with `context`, or when disconnected.
    QMetaObject::Connection subscribeChartOptimisation(QObject *context, std::function<void()> callback);

    void notifyEnhanceReady();
    void notifyChartOptimisationChanged();

Q_SIGNALS:
    void enhanceReadyTickChanged(int tick);
    void chartOptimisationChanged();

private:
    int m_tick = 0;
};
