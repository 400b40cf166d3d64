// The application's version and build number, fixed when it is built.
#pragma once

#include <QString>

struct PackageInfo {
    QString version;
    QString buildNumber;

    static PackageInfo current();
    // "tambrel@<version>+<build>", the crash reporter's release name.
    QString releaseName() const;
};
