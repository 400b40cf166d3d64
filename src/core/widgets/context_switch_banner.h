// The context switch banner's memory: which account context was announced
// last. The composition root holds it, so that a rebuilt user interface (same
// context) announces nothing and every real switch is announced once.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

class ContextAnnouncer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString lastAnnounced READ lastAnnounced NOTIFY lastAnnouncedChanged FINAL)

public:
    // Starts as the personal context: the first home screen of a run is not
    // announced, only switches are.
    static constexpr const char *kPersonalKey = "local";

    // Built by the composition root; QML gets the root's through create().
    explicit ContextAnnouncer(QObject *parent);
    static ContextAnnouncer *create(QQmlEngine *engine, QJSEngine *);

    // Whether `contextKey` differs from the one announced last; records it in any case.
    Q_INVOKABLE bool isNewContext(const QString &contextKey);
    QString lastAnnounced() const { return m_last; }
    // Tests start each case from a known memory.
    void reset(const QString &contextKey = QString::fromLatin1(kPersonalKey));

Q_SIGNALS:
    void lastAnnouncedChanged();

private:
    QString m_last = QString::fromLatin1(kPersonalKey);
};
