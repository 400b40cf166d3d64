// Animations are off in every test (TAMBREL_ANIMATIONS=off), so that a test
// sees each end state at once; a test of an animation turns them on in its
// root's theme for its own span with this guard.
#pragma once

#include "core/theme/theme.h"

namespace testsupport {

class AnimationsOn {
public:
    explicit AnimationsOn(Theme *theme) : m_theme(theme), m_was(theme->animations()) { theme->setAnimations(true); }
    ~AnimationsOn() { m_theme->setAnimations(m_was); }
    AnimationsOn(const AnimationsOn &) = delete;
    AnimationsOn &operator=(const AnimationsOn &) = delete;

private:
    Theme *m_theme;
    bool m_was;
};

} // namespace testsupport
