// How the page views talk to the reader chrome around them: any item inside a
// ReaderOverlayShell calls ReaderNotifications.toggleControls() or
// .userInteraction(); the nearest shell above handles it and it goes no further.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class ReaderOverlayController;

class ReaderNotificationsAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit ReaderNotificationsAttached(QObject *parent) : QObject(parent) {}
    // The user tapped a zone that shows or hides the bars.
    Q_INVOKABLE void toggleControls();
    // The user turned, tried to turn, or started a drag.
    Q_INVOKABLE void userInteraction();
    // The content scrolled.
    Q_INVOKABLE void scrolled();

private:
    ReaderOverlayController *nearestShell() const;
};

class ReaderNotifications : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attached only")
    QML_ATTACHED(ReaderNotificationsAttached)
public:
    static ReaderNotificationsAttached *qmlAttachedProperties(QObject *object)
    {
        return new ReaderNotificationsAttached(object);
    }
    // The property a shell's item carries to be found by its content.
    static constexpr const char *kShellProperty = "_readerOverlayController";
};
