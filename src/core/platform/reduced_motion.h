// Whether the user's system asks for reduced animations (an accessibility
// setting). Screens that move things on their own skip the movement then.
#pragma once

// The latest reading of SystemAppearance (QML binds SystemAppearance.reducedMotion
// to follow changes).
bool prefersReducedMotion();
