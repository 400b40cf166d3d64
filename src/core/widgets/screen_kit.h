// What the shared screen elements need from C++: the delete confirmation as an
// awaitable call, logging of shown failures, the current input style and a
// file check for local picture addresses.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

class ScreenKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // True while the user works with mouse and keyboard; false after touch input.
    Q_PROPERTY(bool traditionalInput READ traditionalInput NOTIFY traditionalInputChanged FINAL)

public:
    // Built by the composition root; QML gets the root's through create().
    explicit ScreenKit(QObject *parent);
    static ScreenKit *create(QQmlEngine *engine, QJSEngine *);

    bool traditionalInput() const { return m_traditional; }
    void setTraditionalInput(bool traditional);

    // Shows the modal delete confirmation over the window of `context` and
    // returns a promise of true (confirmed) or false (cancelled or dismissed).
    Q_INVOKABLE QJSValue confirmDelete(QQuickItem *context, const QString &title, const QString &message,
                                       const QString &confirmLabel = QStringLiteral("Delete"));

    // One error line "shown: <title>" with the failure's sentence and kind
    // (a ScreenKind::Failure).
    Q_INVOKABLE void logShown(const QString &title, const QString &message, int kind);

    // Whether a key press (key and modifiers of a QML key event) is Space,
    // Return or Enter alone: what presses a focused row or button.
    Q_INVOKABLE bool isActivationKey(int key, int modifiers) const;

    // Whether an open pop-up of `item`'s window (the drawer, a menu, a dialog
    // or a sheet) holds the key focus: a view that hands the keys on by itself
    // leaves them there.
    Q_INVOKABLE bool popupHoldsKeys(QQuickItem *item) const;

    // Whether a local picture path names an existing file.
    Q_INVOKABLE bool fileExists(const QString &path) const;
    // Turns a picture address (network URL or local path) into an image source.
    Q_INVOKABLE QUrl pictureSource(const QString &address) const;

Q_SIGNALS:
    void traditionalInputChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_traditional = true;
};
