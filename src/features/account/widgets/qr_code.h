// QR codes through libqrencode: the module matrix of a text (error
// correction L, the smallest version that holds it) and an item that paints
// one with square black modules on white.
#pragma once

#include <QColor>
#include <QList>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

struct QrMatrix {
    int size = 0;        // modules per side, without a quiet zone
    int version = 0;
    QList<bool> dark;    // row by row

    bool isDark(int x, int y) const { return dark.at(y * size + x); }
    bool isEmpty() const { return size == 0; }

    // Throws AppException when libqrencode cannot encode the text.
    static QrMatrix encode(const QString &text);
};

// Fills `target` with the modules, edge to edge and without gaps between
// them (module borders are rounded to whole pixels of the painter).
void paintQrMatrix(QPainter &painter, const QrMatrix &matrix, const QRectF &target, const QColor &colour);

class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged FINAL)

public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int moduleCount() const { return m_matrix.size; }
    const QrMatrix &matrix() const { return m_matrix; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    QrMatrix m_matrix;
};
