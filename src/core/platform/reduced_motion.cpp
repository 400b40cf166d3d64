/*
 * Reads the reduced-motion flag from the object's SystemAppearance, counting a missing one as
 * false.
 */
#include "core/platform/reduced_motion.h"

#include "core/platform/system_appearance.h"
#include "core/util/service_registry.h"

bool prefersReducedMotion(const QObject *object)
{
    const SystemAppearance *appearance = serviceFor<SystemAppearance>(object);
    return appearance && appearance->reducedMotion();
}
