// Animations are off in every test (TAMBREL_ANIMATIONS=off), so that a test
// sees each end state at once; a test of an animation turns them on for its
// own span with this guard.
#pragma once

#include "core/theme/theme.h"

namespace testsupport {

class AnimationsOn {
public:
    AnimationsOn() : m_was(Theme::instance()->animations()) { Theme::instance()->setAnimations(true); }
    ~AnimationsOn() { Theme::instance()->setAnimations(m_was); }
    AnimationsOn(const AnimationsOn &) = delete;
    AnimationsOn &operator=(const AnimationsOn &) = delete;

private:
    bool m_was;
};

} // namespace testsupport
