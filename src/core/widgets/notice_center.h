// The process-wide notice (snack bar) queue. Anything may post; the one
// NoticeHost in the window overlay shows the notices one after another, so
// they outlive the page or account scope that posted them.
#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

class NoticeCenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString current READ current NOTIFY currentChanged FINAL)
    Q_PROPERTY(int durationMs READ durationMs WRITE setDurationMs NOTIFY durationMsChanged FINAL)

public:
    static NoticeCenter *instance();
    static NoticeCenter *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void show(const QString &message);
    // The host calls this when the current notice has had its time (or was dismissed).
    Q_INVOKABLE void next();
    Q_INVOKABLE void clear();

    QString current() const { return m_current; }
    int durationMs() const { return m_durationMs; }
    void setDurationMs(int ms);

Q_SIGNALS:
    void currentChanged();
    void durationMsChanged();

private:
    NoticeCenter() = default;
    QString m_current;
    QStringList m_queue;
    int m_durationMs = 4000;
};
