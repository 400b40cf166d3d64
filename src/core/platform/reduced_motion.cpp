#include "core/platform/reduced_motion.h"

#include "core/platform/system_appearance.h"

bool prefersReducedMotion()
{
    return SystemAppearance::instance()->reducedMotion();
}
