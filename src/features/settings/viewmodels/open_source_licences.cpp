/*
 * Serves fixed component data to QML: components() turns each table row into a map, and
 * licenceText() looks an id up in the same table before reading the matching text from the Qt
 * resources. Neither keeps any state, so a new library needs a table row and a resource file named
 * after its id.
 */
#include "features/settings/viewmodels/open_source_licences.h"

#include <QFile>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {
// The fields point at UTF-16 literals, which live as long as the program, so the table can be
// constexpr; QStrings are made only when components() runs.
struct Component {
    const char16_t *id;
    const char16_t *name;
    const char16_t *licence;
    const char16_t *usage;
};

// Every library linked or bundled; keep in step with the link line.
constexpr Component componentTable[] = {
    {u"qt", u"Qt 6 (Core, Gui, Network, Concurrent, D-Bus)", u"LGPL-3.0", u"application framework"},
    {u"qtdeclarative", u"Qt Quick and Qt Quick Controls", u"LGPL-3.0", u"user interface"},
    {u"qtsvg", u"Qt SVG", u"LGPL-3.0", u"icons"},
    {u"qtpdf", u"Qt PDF with PDFium", u"LGPL-3.0; PDFium BSD-3-Clause", u"reading and drawing PDF pages"},
    {u"opencv", u"OpenCV", u"Apache-2.0", u"cleaning up scanned pages"},
    {u"sqlite3mc", u"SQLite3 Multiple Ciphers", u"MIT; SQLite public domain", u"encrypted local database"},
    {u"openssl", u"OpenSSL", u"Apache-2.0", u"hashing and signature checks"},
    {u"qcoro", u"QCoro", u"MIT", u"asynchronous tasks"},
    {u"qtkeychain", u"QtKeychain", u"BSD-3-Clause", u"the system's protected store"},
    {u"zlib", u"zlib", u"Zlib", u"compression of cleaned-up copies"},
    {u"qrencode", u"libqrencode", u"LGPL-2.1", u"join-code QR images"},
    {u"materialicons", u"Material Icons font", u"Apache-2.0", u"icons"},
    {u"qpdf", u"qpdf", u"Apache-2.0", u"checking the structure of imported PDFs"},
    {u"turbojpeg", u"libjpeg-turbo", u"IJG and BSD-3-Clause", u"reading and writing JPEG pictures"},
    {u"libtiff", u"LibTIFF", u"libtiff (BSD-like)", u"reading TIFF pictures"},
};
} // namespace

OpenSourceLicences::OpenSourceLicences(QObject *parent) : QObject(parent) {}

QVariantList OpenSourceLicences::components()
{
    QVariantList list;
    for (const Component &c : componentTable) {
        list.append(QVariantMap{{u"id"_s, QString::fromUtf16(c.id)},
                                {u"name"_s, QString::fromUtf16(c.name)},
                                {u"licence"_s, QString::fromUtf16(c.licence)},
                                {u"usage"_s, QString::fromUtf16(c.usage)}});
    }
    return list;
}

QString OpenSourceLicences::licenceText(const QString &id)
{
    for (const Component &c : componentTable) {
        // The match is exact and case-sensitive: "zlib" opens :/licences/zlib.txt, while "Zlib"
        // falls through to the empty result. Only ids from the table become part of the path.
        if (id == QStringView(c.id)) {
            QFile file(u":/licences/"_s + id + u".txt"_s);
            // A resource that can't be opened gives the same empty text as an unknown id.
            if (!file.open(QIODevice::ReadOnly))
                return {};
            return QString::fromUtf8(file.readAll());
        }
    }
    return {};
}
