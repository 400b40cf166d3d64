// The application's router: a stack of locations that outlives every rebuild
// of the user interface. The QML RouterView shows it; go replaces the whole
// stack, push stacks a page and completes with what its pop hands back.
#pragma once

#include "app/route_table.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;
class Completion;

class Router : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY locationChanged FINAL)
    Q_PROPERTY(QString currentName READ currentName NOTIFY locationChanged FINAL)
    Q_PROPERTY(int depth READ depth NOTIFY locationChanged FINAL)
    Q_PROPERTY(bool canPop READ canPop NOTIFY locationChanged FINAL)

public:
    enum class Change { go, push, pop, replace };
    // Sees every page that becomes current (the crash reporter's navigation
    // trail outside test runs).
    using Observer = std::function<void(Change change, const RouteMatch &route)>;

    // Its initial location is "/". The composition root holds the
    // application's one router; QML reaches it as a singleton.
    explicit Router(QObject *parent);
    // Ends every push still awaiting its result with a StateError: nothing
    // else would ever resume it.
    ~Router() override;
    static Router *create(QQmlEngine *engine, QJSEngine *);

    QString location() const;
    QString currentName() const;
    int depth() const { return int(m_stack.size()); }
    bool canPop() const { return m_stack.size() > 1; }
    RouteMatch current() const;

    // The location of the named route (see the route table) with its
    // parameters filled in, each percent-encoded as one path segment, and the
    // query after it: Router.path("ensemble-members", {id: ensembleId}). An
    // unknown name or a missing parameter is a fault of the caller: it is
    // reported as a QML warning and gives "".
    Q_INVOKABLE QString path(const QString &name, const QVariantMap &params = {}, const QVariantMap &query = {}) const;

    // Replaces the whole stack with one location. Pages pushed before complete
    // with no result.
    Q_INVOKABLE void go(const QString &location);
    // Stacks a page on top; completes with the result its pop passes (none
    // when it is removed otherwise).
    QCoro::Task<QVariant> pushForResult(const QString &location);
    Q_INVOKABLE QCoro::QmlTask push(const QString &location);
    // Stacks a page that is not a route of its own (such as a setlist's
    // running order) on top; it keeps the location of the route below it and
    // is removed by pop like any other. `pageFile` is a QML file below the
    // module root; anything else is refused (false).
    Q_INVOKABLE bool pushPage(const QString &name, const QString &pageFile, const QVariantMap &properties = {});
    // Puts another page in the top page's place; whoever pushed the old page
    // gets what the new one pops with.
    Q_INVOKABLE void replace(const QString &location);
    // Removes the top page (never the last one) and completes its push.
    Q_INVOKABLE bool pop(const QVariant &result = {});
    // The back action (a page's back button, the window's back key): the top
    // page goes when one is stacked; a lone page other than home gives way to
    // home, so that a page reached directly can always be left. False when
    // there is nothing to go back from.
    Q_INVOKABLE bool back();

    // For the view: every stacked page, bottom first, as
    // {name, location, page, properties}.
    Q_INVOKABLE QVariantList entries() const;

    void addObserver(Observer observer);
    void clearObservers();

Q_SIGNALS:
    void locationChanged();
    // The whole stack was replaced (go).
    void replaced();
    void pushed(const QVariantMap &entry);
    void topReplaced(const QVariantMap &entry);
    void popped();

private:
    // What a push awaits: the value its pop passes, or the error that ended it.
    struct Outcome {
        QVariant value;
        std::exception_ptr error;
    };
    struct Entry {
        RouteMatch route;
        std::shared_ptr<Completion> done;
        std::shared_ptr<Outcome> result;
    };

    static Entry entryFor(const RouteMatch &route);
    static QVariantMap describe(const RouteMatch &route);
    void finish(Entry &entry, const QVariant &result);
    void notify(Change change);

    std::vector<Entry> m_stack;
    std::vector<Observer> m_observers;
};
