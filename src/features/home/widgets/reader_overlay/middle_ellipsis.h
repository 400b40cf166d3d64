// Shortens one line of text in its middle so that its beginning and its end
// stay readable (chart names often differ only at the end). Characters are
// user-perceived ones, so an accent or an emoji is never split.
#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

class MiddleEllipsis : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Fits = std::function<bool(const QString &)>;

    // Holds no state: QML makes one per engine.
    explicit MiddleEllipsis(QObject *parent = nullptr) : QObject(parent) {}

    // `text` when it fits; else the longest "first ⌈k/2⌉ … last ⌊k/2⌋" that does;
    // "…" alone when nothing else fits.
    static QString shorten(const QString &text, const Fits &fits);
    // With the width a font gives; a width <= 0 or infinite counts as unbounded.
    Q_INVOKABLE QString fit(const QString &text, const QFont &font, qreal width) const;
};
