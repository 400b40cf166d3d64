// A circular picture from encoded image bytes, a local file or a network
// address. Decoding goes through one pixel cap, whatever the source: pictures
// come from the server or from files the user did not make for us.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;

class AvatarImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    // Bytes win over the source when both are given.
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged FINAL)
    // A local file or an http(s) address.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    // False while loading, and when nothing decodes.
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY hasImageChanged FINAL)

public:
    static constexpr int kMaxPixels = 4096 * 4096;
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
    // Wider pictures are decoded scaled down to this width.
    static constexpr int kDecodeWidth = 256;

    explicit AvatarImage(QQuickItem *parent = nullptr);
    ~AvatarImage() override;

    QByteArray bytes() const { return m_bytes; }
    void setBytes(const QByteArray &bytes);
    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    bool hasImage() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;
    // Decodes within the caps, at most kDecodeWidth wide; a null image otherwise.
    static QImage decode(const QByteArray &bytes);

Q_SIGNALS:
    void bytesChanged();
    void sourceChanged();
    void hasImageChanged();

protected:
    void componentComplete() override;

private:
    void reload();
    void show(const QImage &image);

    QByteArray m_bytes;
    QUrl m_source;
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
};
