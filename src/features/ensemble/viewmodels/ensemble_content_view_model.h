// What the admin content pages (parts, charts, setlists, the setlist editor)
// share: they work on the server through the account view model, load with a
// spinner and an error view, and run one server action at a time while every
// other action of the page is refused and shown disabled. Writes that only
// change an order are queued instead: they go out one after another in the
// order the admin made them, each with the whole order of its moment; after
// a failure the rest of the queue is dropped and the server's state is loaded
// again. A failure is shown in the error notice with its own text.
#pragma once

#include "core/diagnostics/app_log.h"
#include "features/account/viewmodels/screen_failure.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AccountViewModel;
class SerialQueue;

class EnsembleContentViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY ensembleIdChanged FINAL)
    // Loading, Content, or Error with the failure of the last load (see screen_failure.h).
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged FINAL)
    Q_PROPERTY(ScreenKind::Failure errorKind READ errorKind NOTIFY stateChanged FINAL)
    // The running action's key ("create", "rename:<id>", ...), "" when none.
    Q_PROPERTY(QString runningAction READ runningAction NOTIFY runningActionChanged FINAL)
    Q_PROPERTY(bool actionRunning READ actionRunning NOTIFY runningActionChanged FINAL)
    // Queued order writes are still going out.
    Q_PROPERTY(bool writing READ writing NOTIFY writingChanged FINAL)
    // Nothing runs: no load, no action, no queued write.
    Q_PROPERTY(bool idle READ idle NOTIFY idleChanged FINAL)
public:
    ~EnsembleContentViewModel() override;

    QString ensembleId() const { return m_ensembleId; }
    void setEnsembleId(const QString &id);
    ScreenKind::Kind state() const { return m_screen.kind(); }
    QString errorMessage() const { return m_screen.failure().message; }
    ScreenKind::Failure errorKind() const { return m_screen.failure().kind; }
    QString runningAction() const { return m_running; }
    bool actionRunning() const { return !m_running.isEmpty(); }
    bool writing() const;
    bool idle() const { return !m_screen.is(ScreenKind::Loading) && !actionRunning() && !writing(); }

    // Waits for the account repository, then loads.
    Q_INVOKABLE void start();
    // The error view's "Try again", and the reload after a pushed page is popped.
    Q_INVOKABLE void retry();
    QCoro::Task<> reload();
    // Completes once nothing runs any more.
    QCoro::Task<> settled();

Q_SIGNALS:
    void ensembleIdChanged();
    void stateChanged();
    void runningActionChanged();
    void writingChanged();
    void idleChanged();

protected:
    explicit EnsembleContentViewModel(AppLog::Area area, QObject *parent = nullptr);

    // Reads everything the page shows and returns the step that publishes it
    // (run only when this load is still the newest one).
    virtual QCoro::Task<std::function<void()>> fetch(AccountViewModel &account) = 0;

    using Action = std::function<QCoro::Task<>(AccountViewModel &account)>;
    // Runs `action` unless another one runs, a load runs or writes are
    // queued (false: refused, nothing happens).
    bool runAction(const QString &key, Action action);
    // Refused (false) while a load or an action runs; otherwise queued.
    bool enqueueWrite(const QString &what, Action write);
    // An action the server answers with its not-found reply (what it names
    // was removed meanwhile, by another admin say) is followed by a reload,
    // after its error notice; off unless a page turns it on.
    void setReloadAfterNotFound(bool on) { m_reloadAfterNotFound = on; }
    // Edits that change the list on screen are taken only while this holds.
    bool acceptsEdits() const { return m_screen.is(ScreenKind::Content) && !actionRunning() && m_account; }

    AccountViewModel *account() const { return m_account.get(); }

private:
    QCoro::Task<> begin();
    QCoro::Task<> runGuarded(QString key, Action action);
    void setRunning(const QString &key);
    void noteIdle();

    AppLog::Area m_area;
    QString m_ensembleId;
    std::unique_ptr<AccountViewModel> m_account;
    ScreenStatus m_screen;
    QString m_running;
    SerialQueue *m_writes;
    // Raised by a failed write: the writes queued behind it are dropped.
    quint64 m_writeEpoch = 0;
    quint64 m_generation = 0;
    bool m_wasIdle = false;
    bool m_reloadAfterNotFound = false;
};
