// Where a reader view gets the PDF bytes of chart i of its sequence. The home
// view model and the ensemble reader give their own; nothing, or empty bytes,
// means the chart cannot be shown, and a loader may throw ChartUnavailable.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class ChartLoader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made in C++ by the owner of the chart sequence")
public:
    using LoadFn = std::function<QCoro::Task<std::optional<QByteArray>>(int index)>;

    explicit ChartLoader(QObject *parent = nullptr) : QObject(parent) {}
    explicit ChartLoader(LoadFn fn, QObject *parent = nullptr) : QObject(parent), m_fn(std::move(fn)) {}

    virtual QCoro::Task<std::optional<QByteArray>> load(int index);

private:
    LoadFn m_fn;
};
