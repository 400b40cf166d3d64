// Fills the page frame's ShellAccount (core/widgets/shell_account.h) from the
// account of the root that serves it, through an account view model of its
// own, and answers the frame's requests to switch. The composition root
// serves it as the frame's ShellAccountSource.
#pragma once

#include "core/widgets/shell_account.h"

class ShellAccountFeed : public ShellAccountSource {
public:
    void attach(ShellAccount &shell) override;
};
