/*
 * Keeps a stack of resolved locations and reports each change to the view by signals and to the
 * registered observers. Navigation calls turn a location into a RouteMatch, change the stack, emit
 * the signal for that kind of change and then call notify. Each entry also carries a shared
 * completion and outcome, through which the page's removal reaches the coroutine that pushed it.
 * The accessors read the top entry unchecked, so the stack must hold at least one entry whenever
 * they can be called.
 */
#include "app/router.h"

#include "core/exceptions/app_exception.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"

#include <QCoro/QCoroQml>
#include <QQmlEngine>

Router::Entry Router::entryFor(const RouteMatch &route)
{
    return Entry{route, std::make_shared<Completion>(), std::make_shared<Outcome>()};
}

Router::Router(QObject *parent) : QObject(parent)
{
    m_stack.push_back(entryFor(matchRoute(QStringLiteral("/"))));
}

Router::~Router()
{
    // The stack is taken first: an awaiter resumes at once, and may look at
    // what is left of the router.
    std::vector<Entry> old;
    old.swap(m_stack);
    m_observers.clear();
    // The error is stored before finish, because finish can resume the awaiter, which reads the
    // outcome straight away.
    for (Entry &e : old) {
        if (!e.done->isDone())
            e.result->error = std::make_exception_ptr(StateError(QStringLiteral("the router is gone")));
        e.done->finish();
    }
}

Router *Router::create(QQmlEngine *engine, QJSEngine *)
{
    // A function-local static runs its initialiser once, so later calls skip the registration.
    static const bool registered = [] {
        QCoro::Qml::registerTypes();
        return true;
    }();
    Q_UNUSED(registered);
    return serviceForQml<Router>(engine);
}

QString Router::location() const
{
    return m_stack.back().route.location;
}

QString Router::currentName() const
{
    return m_stack.back().route.name;
}

RouteMatch Router::current() const
{
    return m_stack.back().route;
}

// The value must be in place before the completion fires, since the resumed push reads it at once.
void Router::finish(Entry &entry, const QVariant &result)
{
    entry.result->value = result;
    entry.done->finish();
}

QString Router::path(const QString &name, const QVariantMap &params, const QVariantMap &query) const
{
    const QString location = routeLocation(name, params, query);
    if (location.isEmpty())
        qmlWarning(this) << "no route " << name << " with " << QStringList(params.keyBegin(), params.keyEnd());
    return location;
}

void Router::go(const QString &location)
{
    std::vector<Entry> old;
    old.swap(m_stack);
    m_stack.push_back(entryFor(matchRoute(location)));
    Q_EMIT replaced();
    notify(Change::go);
    // Awaiters resume only after the new stack is in place.
    for (Entry &e : old)
        finish(e, QVariant());
}

// Runs up to the co_await within the call itself, so the page is already stacked when the caller
// gets the task back. The location reference is not used after that point.
QCoro::Task<QVariant> Router::pushForResult(const QString &location)
{
    Entry entry = entryFor(matchRoute(location));
    auto done = entry.done;
    auto result = entry.result;
    m_stack.push_back(entry);
    Q_EMIT pushed(describe(entry.route));
    notify(Change::push);
    // Only shared state is touched after the wait: the router may be gone.
    co_await awaitCompletion(done);
    if (result->error)
        std::rethrow_exception(result->error);
    co_return result->value;
}

QCoro::QmlTask Router::push(const QString &location)
{
    return pushForResult(location);
}

bool Router::pushPage(const QString &name, const QString &pageFile, const QVariantMap &properties)
{
    // Only our own pages: a bare relative path to a QML file, no scheme, no
    // way out of the module.
    if (name.isEmpty() || !pageFile.endsWith(QLatin1String(".qml")) || pageFile.startsWith(QLatin1Char('/'))
        || pageFile.contains(QLatin1Char(':')) || pageFile.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    // Starting from a copy of the top route keeps its location, path and parameters; only name,
    // page and properties change. For instance "features/home/views/HomePage.qml" becomes
    // "qrc:/qt/qml/Tambrel/features/home/views/HomePage.qml".
    RouteMatch route = m_stack.back().route;
    route.name = name;
    route.page = QUrl(QStringLiteral("qrc:/qt/qml/Tambrel/") + pageFile);
    route.pageProperties = properties;
    Entry entry = entryFor(route);
    m_stack.push_back(entry);
    Q_EMIT pushed(describe(entry.route));
    notify(Change::push);
    return true;
}

void Router::replace(const QString &location)
{
    Entry &top = m_stack.back();
    // Only the route is exchanged; the entry keeps its completion and outcome, which is how the
    // original pusher stays connected.
    top.route = matchRoute(location);
    Q_EMIT topReplaced(describe(top.route));
    notify(Change::replace);
}

bool Router::pop(const QVariant &result)
{
    if (m_stack.size() <= 1)
        return false;
    // Copied out because pop_back destroys the entry. The awaiter is finished last, so it resumes
    // with the page already gone and the observers told.
    Entry top = m_stack.back();
    m_stack.pop_back();
    Q_EMIT popped();
    notify(Change::pop);
    finish(top, result);
    return true;
}

bool Router::back()
{
    if (pop())
        return true;
    // Compares the path, not the location, so "/?setlist=12" counts as home and gives false, while
    // a lone "/ensembles/e1/sync" goes to "/" and gives true.
    if (m_stack.back().route.path == QLatin1String("/"))
        return false;
    go(QStringLiteral("/"));
    return true;
}

QVariantMap Router::describe(const RouteMatch &route)
{
    return QVariantMap{
        {QStringLiteral("name"), route.name},
        {QStringLiteral("location"), route.location},
        {QStringLiteral("page"), route.page},
        {QStringLiteral("properties"), route.pageProperties},
    };
}

QVariantList Router::entries() const
{
    QVariantList list;
    for (const Entry &e : m_stack)
        list.append(describe(e.route));
    return list;
}

void Router::addObserver(Observer observer)
{
    m_observers.push_back(std::move(observer));
}

void Router::clearObservers()
{
    m_observers.clear();
}

void Router::notify(Change change)
{
    Q_EMIT locationChanged();
    // One copy serves the whole round, so each observer gets the same route. An exception from one
    // is logged and the next still runs.
    const RouteMatch route = current();
    for (const Observer &o : m_observers) {
        try {
            o(change, route);
        } catch (...) {
            AppLog::warn(lcRouter, QStringLiteral("navigation observer failed"), std::current_exception());
        }
    }
}
