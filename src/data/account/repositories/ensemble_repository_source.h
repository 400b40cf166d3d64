// Where the ensemble repository of the open account context comes from. The
// account scope of the running application is the one real source; the
// account view models follow it through this interface, so that they need
// not know who opens the repositories.
#pragma once

#include <QObject>

class EnsembleRepository;

class EnsembleRepositorySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The open ensemble context's repository; null in a personal context,
    // while it is being opened and once it was given up.
    virtual EnsembleRepository *ensembleRepository() const = 0;

Q_SIGNALS:
    // The repository may be another one (or none) now.
    void ensembleRepositoryChanged();
};
