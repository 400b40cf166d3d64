#include "core/util/service_registry.h"

#include "core/exceptions/app_exception.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace {
// The engine's dynamic property that points at its registry.
const char *const kServiceRegistryProperty = "_tambrel_services";

// Engines and objects hold a guarded pointer: a registry that is gone serves
// nobody.
QVariant guardedRegistry(ServiceRegistry *registry)
{
    return QVariant::fromValue(QPointer<QObject>(registry));
}

ServiceRegistry *registryInValue(const QVariant &value)
{
    return qobject_cast<ServiceRegistry *>(value.value<QPointer<QObject>>().data());
}
} // namespace

void throwNoService(const char *service)
{
    throw StateError(QStringLiteral("No %1 serves this screen").arg(QLatin1String(service)));
}

void ServiceRegistry::attachTo(QJSEngine *engine)
{
    if (!engine)
        return;
    engine->setProperty(kServiceRegistryProperty, guardedRegistry(this));
}

ServiceRegistry *ServiceRegistry::of(const QJSEngine *engine)
{
    if (!engine)
        return nullptr;
    return registryInValue(engine->property(kServiceRegistryProperty));
}

void ServiceRegistry::serve(QObject *object)
{
    if (object)
        object->setProperty(kServiceRegistryProperty, guardedRegistry(this));
}

ServiceRegistry *ServiceRegistry::serving(const QObject *object)
{
    // Helpers that C++ makes inside a QML-made object have no engine of their
    // own: their parents' serves them.
    for (const QObject *o = object; o; o = o->parent()) {
        const QVariant handed = o->property(kServiceRegistryProperty);
        if (handed.isValid())
            return registryInValue(handed);
        if (ServiceRegistry *registry = of(qmlEngine(o)))
            return registry;
    }
    return nullptr;
}
