// Whether the user's system asks for reduced animations (an accessibility
// setting). Screens that move things on their own skip the movement then.
#pragma once

class QObject;

// The latest reading of the SystemAppearance that serves `object` (QML binds
// SystemAppearance.reducedMotion to follow changes); false when none does (a
// wiring fault a release build goes on with).
bool prefersReducedMotion(const QObject *object);
