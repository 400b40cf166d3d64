/*
 * Ties a registry to an engine or an object through a dynamic property, and finds it again from an
 * object. The lookup tries the object's own property, then its engine's, then the same for each
 * parent in turn. A missing service is reported with the asker's class and the service's type
 * name, and the registry's setting decides between failing and logging.
 */
#include "core/util/service_registry.h"

#include "core/diagnostics/app_log.h"
#include "core/diagnostics/crash_reporting.h"
#include "core/exceptions/app_exception.h"

#include <QJSEngine>
#include <QMutex>
#include <QQmlEngine>
#include <QSet>

#include <cstdlib>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

namespace {
// The engine's dynamic property that points at its registry.
const char *const kServiceRegistryProperty = "_tambrel_services";

// Engines and objects hold a guarded pointer: a registry that is gone serves
// nobody.
QVariant guardedRegistry(ServiceRegistry *registry)
{
    // Stored as a pointer to QObject, the type registryInValue must ask for when it reads the
    // value back.
    return QVariant::fromValue(QPointer<QObject>(registry));
}

ServiceRegistry *registryInValue(const QVariant &value)
{
    // A property that was never set gives an invalid variant, hence a null pointer and a null
    // result, the same as a registry that is gone.
    return qobject_cast<ServiceRegistry *>(value.value<QPointer<QObject>>().data());
}
} // namespace

void throwNoService(const QString &service)
{
    throw StateError(QStringLiteral("No %1 serves this screen").arg(service));
}

ServiceRegistry::OnMissing ServiceRegistry::buildDefault()
{
#ifdef NDEBUG
    return crash_reporting::isTestRun() ? OnMissing::Fail : OnMissing::LogOnce;
#else
    return OnMissing::Fail;
#endif
}

QString serviceTypeName(const std::type_info &type)
{
#if __has_include(<cxxabi.h>)
    int status = 0;
    // Given no buffer, the call allocates the name with malloc, so it must go back through
    // std::free and not delete.
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        const QString name = QString::fromUtf8(demangled);
        std::free(demangled);
        return name;
    }
    std::free(demangled);
#endif
    // MSVC's names read "class Theme".
    QString name = QString::fromUtf8(type.name());
    for (const QLatin1String prefix : {QLatin1String("class "), QLatin1String("struct ")}) {
        if (name.startsWith(prefix))
            return name.mid(prefix.size());
    }
    return name;
}

void reportMissingService(const ServiceRegistry *registry, const QObject *object, const std::type_info &type)
{
    const QString service = serviceTypeName(type);
    const QString asker = object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("nothing");
    const QString fault = registry
        ? QStringLiteral("%1 asked for %2, which its root does not provide").arg(asker, service)
        : QStringLiteral("%1 asked for %2, but no root serves it").arg(asker, service);
    const ServiceRegistry::OnMissing onMissing = registry ? registry->onMissing() : ServiceRegistry::buildDefault();
    if (onMissing == ServiceRegistry::OnMissing::Fail)
        AppLog::fatal(lcServices, fault);
    // The same lookup runs again at every frame or tap: the first tells it.
    static QMutex loggedLock;
    static QSet<QString> logged;
    {
        // Keyed by the service alone, so a second asker for the same type logs nothing. The set is
        // shared by all threads, and the lock is released before the warning is written.
        QMutexLocker lock(&loggedLock);
        if (logged.contains(service))
            return;
        logged.insert(service);
    }
    AppLog::warn(lcServices, fault + QStringLiteral("; it goes on without one"));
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
        // A handed registry decides even when it is gone: the variant is still valid, so the
        // result is null and the search goes on to neither the engine nor the parents.
        if (handed.isValid())
            return registryInValue(handed);
        // An engine with no registry attached does not end the search; the parent is tried next.
        if (ServiceRegistry *registry = of(qmlEngine(o)))
            return registry;
    }
    return nullptr;
}
