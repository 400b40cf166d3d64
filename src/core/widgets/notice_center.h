// The notice (snack bar) queue; the composition root holds the one the
// application shows. Anything may post; the one NoticeHost in the window
// overlay shows the notices one after another, so they outlive the page or
// account scope that posted them.
#pragma once

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

class NoticeCenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString current READ current NOTIFY currentChanged FINAL)
    // The label of the current notice's action ("Update"); empty when it has none.
    Q_PROPERTY(QString actionText READ actionText NOTIFY currentChanged FINAL)
    Q_PROPERTY(int durationMs READ durationMs WRITE setDurationMs NOTIFY durationMsChanged FINAL)
    // A notice with an action stays longer, so that there is time to take it.
    Q_PROPERTY(int actionDurationMs READ actionDurationMs WRITE setActionDurationMs NOTIFY durationMsChanged FINAL)

public:
    explicit NoticeCenter(QObject *parent);
    static NoticeCenter *create(QQmlEngine *engine, QJSEngine *);

    Q_INVOKABLE void show(const QString &message);
    // A notice with one action; `action` runs when the user takes it, at most once.
    void showWithAction(const QString &message, const QString &actionText, std::function<void()> action);
    // Runs the current notice's action (if any) and moves on to the next notice.
    Q_INVOKABLE void triggerAction();
    // The host calls this when the current notice has had its time (or was dismissed).
    Q_INVOKABLE void next();
    Q_INVOKABLE void clear();

    QString current() const { return m_current.message; }
    QString actionText() const { return m_current.actionText; }
    int durationMs() const { return m_durationMs; }
    void setDurationMs(int ms);
    int actionDurationMs() const { return m_actionDurationMs; }
    void setActionDurationMs(int ms);

Q_SIGNALS:
    void currentChanged();
    void durationMsChanged();

private:
    struct Notice {
        QString message;
        QString actionText;
        std::function<void()> action;
    };
    void enqueue(Notice notice);

    Notice m_current;
    QList<Notice> m_queue;
    int m_durationMs = 4000;
    int m_actionDurationMs = 10000;
};

// Posts `message` on the queue that serves `context` (an object that QML
// created, or one that a root serves). Nothing serving it is a wiring fault: a
// release build logs the notice instead.
void showNotice(const QObject *context, const QString &message);
