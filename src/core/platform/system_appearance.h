// What the desktop asks of every application's looks: a dark colour scheme and
// fewer animations. Read once at start and followed while the application
// runs. On Linux the desktop portal's settings over the session bus
// (org.freedesktop.appearance: color-scheme and reduced-motion, and the GNOME
// desktop's enable-animations where the portal passes it on); on Windows the
// user's app theme in the registry and the client-area animation setting.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class Completion;
class QJSEngine;
class QQmlEngine;
#ifndef Q_OS_WIN
#include <QDBusVariant>
class QDBusConnection;
#endif

class SystemAppearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The system prefers a dark colour scheme ("Follow system" shows dark).
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged FINAL)
    // The system asks for reduced motion: nothing moves by itself.
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY reducedMotionChanged FINAL)
public:
    // Built by the composition root; QML gets the root's through create().
    explicit SystemAppearance(QObject *parent);
    static SystemAppearance *create(QQmlEngine *engine, QJSEngine *);

    bool dark() const { return m_dark; }
    bool reducedMotion() const { return m_reducedMotion; }

    // Completes once the first reading is in (or failed), or after `limit`:
    // start-up waits this long so that the first frame has the right scheme.
    QCoro::Task<> firstReading(std::chrono::milliseconds limit);

#ifndef Q_OS_WIN
    // Reads from, and follows, the portal on `bus` from now on (tests put it
    // on a private bus; the application uses the session bus).
    void useBus(const QDBusConnection &bus);
#endif

Q_SIGNALS:
    void darkChanged();
    void reducedMotionChanged();

#ifndef Q_OS_WIN
private Q_SLOTS:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);
#endif

private:
    // One portal setting, as read at start or as changed.
    void apply(const QString &nameSpace, const QString &key, const QVariant &value);
    void publish();
#ifdef Q_OS_WIN
    bool eventFilter(QObject *watched, QEvent *event) override;
    void readWindows();
#endif

    std::shared_ptr<Completion> m_read;
    bool m_dark = false;
    bool m_reducedMotion = false;
    // What each source said; an unset source asks for nothing.
    bool m_portalDark = false;
    bool m_portalReducedMotion = false;
    bool m_animationsOff = false;
#ifndef Q_OS_WIN
    QString m_busName;
    int m_generation = 0;
#endif
};
