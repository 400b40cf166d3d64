// The reader's three page layouts, their stored names, labels and menu icons,
// and the one stored choice that the personal and the ensemble reader share.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QJSEngine;
class SecureStorage;
class QQmlEngine;

namespace PdfViewVariantNs {
Q_NAMESPACE
QML_NAMED_ELEMENT(PdfViewVariant)
enum class Value { VerticalPaged = 0, HorizontalSwipe = 1, HalfPageTurn = 2 };
Q_ENUM_NS(Value)
} // namespace PdfViewVariantNs
using PdfViewVariant = PdfViewVariantNs::Value;

inline constexpr PdfViewVariant kDefaultPdfViewVariant = PdfViewVariant::HorizontalSwipe;
inline constexpr PdfViewVariant kAllPdfViewVariants[] = {PdfViewVariant::VerticalPaged, PdfViewVariant::HorizontalSwipe,
                                                         PdfViewVariant::HalfPageTurn};

QString pdfViewVariantStoredName(PdfViewVariant variant);
QString pdfViewVariantLabel(PdfViewVariant variant);
QString pdfViewVariantIcon(PdfViewVariant variant);
// The variant whose stored name is exactly `name` (case-sensitive), else `fallback`.
PdfViewVariant parsePdfViewVariant(const std::optional<QString> &name, PdfViewVariant fallback);

// Labels and icons for QML (the menu and the reader's top bar).
class PdfViewVariants : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Holds no state: QML makes one per engine.
    explicit PdfViewVariants(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE static QString label(PdfViewVariant variant) { return pdfViewVariantLabel(variant); }
    Q_INVOKABLE static QString icon(PdfViewVariant variant) { return pdfViewVariantIcon(variant); }
    Q_INVOKABLE static QString storedName(PdfViewVariant variant) { return pdfViewVariantStoredName(variant); }
    Q_INVOKABLE static PdfViewVariant parse(const QString &name, PdfViewVariant fallback)
    {
        return parsePdfViewVariant(name, fallback);
    }
    Q_INVOKABLE static QList<int> all() { return {0, 1, 2}; }
};

// Reads and writes the choice under "ui_pdf_view_variant_v1" of the protected
// store. Best effort: a failed read gives the fallback, a failed write is logged
// and swallowed.
class PdfViewVariantStore {
public:
    static inline const QString kKey = QStringLiteral("ui_pdf_view_variant_v1");
    using Reader = std::function<QCoro::Task<std::optional<QString>>(QString key)>;
    using Writer = std::function<QCoro::Task<>(QString key, QString value)>;

    PdfViewVariantStore(Reader reader, Writer writer) : m_reader(std::move(reader)), m_writer(std::move(writer)) {}

    // The store over `store`; one whose reads and writes fail (so that a load
    // gives its fallback) when there is none.
    static PdfViewVariantStore secure(const SecureStorage *store);

    QCoro::Task<PdfViewVariant> load(PdfViewVariant fallback = kDefaultPdfViewVariant) const;
    QCoro::Task<> save(PdfViewVariant variant) const;

private:
    Reader m_reader;
    Writer m_writer;
};
