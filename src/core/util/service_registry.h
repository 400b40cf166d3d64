// The services a QML engine hands out, found by type. The composition root
// (app/app_services) fills one at start-up and attaches it to every engine it
// serves; a QML singleton's create() and an object that QML created find their
// service through their engine, never through a global.
#pragma once

#include <QJSEngine>
#include <QObject>

#include <typeindex>
#include <typeinfo>
#include <unordered_map>

class QJSEngine;

class ServiceRegistry : public QObject {
    Q_OBJECT
public:
    // What a lookup of a service that nothing provides does. A missing service
    // is a wiring fault: a debug build and a test run end at once with the
    // type's name (Fail); a release build logs it once per type and the asker
    // goes on without (LogOnce).
    enum class OnMissing { Fail, LogOnce };
    // Fail in a debug build or a test run, else LogOnce.
    static OnMissing buildDefault();

    explicit ServiceRegistry(QObject *parent = nullptr) : ServiceRegistry(buildDefault(), parent) {}
    explicit ServiceRegistry(OnMissing onMissing, QObject *parent = nullptr)
        : QObject(parent), m_onMissing(onMissing)
    {
    }
    OnMissing onMissing() const { return m_onMissing; }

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
    OnMissing m_onMissing;
    std::unordered_map<std::type_index, void *> m_services;
};

// "Theme", "ReaderOverlayController::PortFactory": the C++ name of `type`.
QString serviceTypeName(const std::type_info &type);

// `object` asked for a service of `type` that `registry` (the one serving it;
// null when none does) does not provide: fails or logs as the registry says
// (with no registry, as the build says).
void reportMissingService(const ServiceRegistry *registry, const QObject *object, const std::type_info &type);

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
// serves). Every service an object asks for here is wired by the root: when
// none serves it, that is a wiring fault (reportMissingService), and only a
// release build goes on, with null.
template <typename T>
T *serviceFor(const QObject *object)
{
    ServiceRegistry *registry = ServiceRegistry::serving(object);
    if (T *service = registry ? registry->find<T>() : nullptr)
        return service;
    reportMissingService(registry, object, typeid(T));
    return nullptr;
}

// A seam that the application leaves empty and a test may fill (a fake window
// for the reader's bars): null, and no fault, when nothing provides it.
template <typename T>
T *optionalServiceFor(const QObject *object)
{
    ServiceRegistry *registry = ServiceRegistry::serving(object);
    return registry ? registry->find<T>() : nullptr;
}

// The same as serviceFor for a step that cannot go on without it: where a
// release build goes on, it throws StateError.
[[noreturn]] void throwNoService(const QString &service);
template <typename T>
T &requireService(const QObject *object)
{
    T *service = serviceFor<T>(object);
    if (!service)
        throwNoService(serviceTypeName(typeid(T)));
    return *service;
}
