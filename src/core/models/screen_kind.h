// The one family of states a list screen is in, for every page of lists:
// its view model publishes one of these as `state` (with `errorMessage` for
// Error), and the page shows the view of that kind, reading them in QML as
// ScreenKind.Loading and so on.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ScreenKind {
Q_NAMESPACE
QML_ELEMENT

// Initial: nothing asked yet. Loading: a read is running. Content: what was
// read is shown. Empty: the read found nothing. Error: the read failed.
enum Kind { Initial, Loading, Content, Empty, Error };
Q_ENUM_NS(Kind)

// What failed, for a screen that reads from the server (its `errorKind`):
// the error view words an expired session and an offline device apart, shows
// the server's own sentence for a refusal, and a generic one for the rest.
enum Failure { GenericFailure, ServerRefused, Offline, SessionExpired };
Q_ENUM_NS(Failure)
} // namespace ScreenKind
