// The services a QML engine hands out, found by type. The composition root
// (app/app_services) fills one at start-up and attaches it to every engine it
// serves; a QML singleton's create() and an object that QML created find their
// service through their engine, never through a global.
#pragma once

#include <QJSEngine>
#include <QObject>

#include <typeindex>
#include <unordered_map>

class QJSEngine;

class ServiceRegistry : public QObject {
    Q_OBJECT
public:
    explicit ServiceRegistry(QObject *parent = nullptr) : QObject(parent) {}

    // The service of type T (as its users name it) is `service`, owned elsewhere.
    template <typename T>
    void provide(T *service)
    {
        m_services[std::type_index(typeid(T))] = service;
    }
    // Null when none was provided.
    template <typename T>
    T *find() const
    {
        const auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : static_cast<T *>(it->second);
    }

    // The engine's QML and the objects it creates find their services here.
    void attachTo(QJSEngine *engine);
    // The registry attached to `engine`; null when none (or it is gone).
    static ServiceRegistry *of(const QJSEngine *engine);
    // An object made in C++ (a test's view model, say) finds its services
    // here, as one that QML created finds its engine's.
    void serve(QObject *object);
    // The registry that serves `object`: the one it was handed, else the one of
    // the engine that created it or one of its parents; null when none.
    static ServiceRegistry *serving(const QObject *object);

private:
    std::unordered_map<std::type_index, void *> m_services;
};

// A QML singleton's create(): the engine's service, owned by C++. Null (QML
// reports the failed singleton) when the engine has no root attached.
template <typename T>
T *serviceForQml(QJSEngine *engine)
{
    ServiceRegistry *registry = ServiceRegistry::of(engine);
    T *service = registry ? registry->find<T>() : nullptr;
    if (service)
        QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

// The service of type T for an object that QML created (or that a registry
// serves); null otherwise.
template <typename T>
T *serviceFor(const QObject *object)
{
    ServiceRegistry *registry = ServiceRegistry::serving(object);
    return registry ? registry->find<T>() : nullptr;
}

// The same for a step that cannot go on without it: throws StateError when
// nothing serves `object`.
[[noreturn]] void throwNoService(const char *service);
template <typename T>
T &requireService(const QObject *object)
{
    T *service = serviceFor<T>(object);
    if (!service)
        throwNoService(T::staticMetaObject.className());
    return *service;
}
