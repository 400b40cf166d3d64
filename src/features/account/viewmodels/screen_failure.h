// A failure as the account side's screens publish it: the sentence for the
// user (`errorMessage`) and what failed (`errorKind`), so that the error view
// can tell an expired session and an offline device apart.
#pragma once

#include "core/models/screen_kind.h"

#include <QString>
#include <QVariant>

#include <exception>

struct ScreenFailure {
    ScreenKind::Failure kind = ScreenKind::GenericFailure;
    QString message;
};

ScreenFailure screenFailureOf(std::exception_ptr error);

// A screen's state and, in Error, its failure: what the account side's view
// models publish as state, errorMessage and errorKind. Leaving Error drops the
// failure, so a page shows a failure only while it is in Error.
class ScreenStatus {
public:
    ScreenKind::Kind kind() const { return m_kind; }
    bool is(ScreenKind::Kind kind) const { return m_kind == kind; }
    const ScreenFailure &failure() const { return m_failure; }

    void set(ScreenKind::Kind kind)
    {
        m_kind = kind;
        m_failure = {};
    }
    void fail(std::exception_ptr error)
    {
        m_kind = ScreenKind::Error;
        m_failure = screenFailureOf(error);
    }

private:
    ScreenKind::Kind m_kind = ScreenKind::Loading;
    ScreenFailure m_failure;
};
