/*
 * Loads one picture and paints its centre cropped to a circle. Once the item is complete, a change
 * of bytes or source runs reload(), which drops a running download, picks the input to use and
 * hands the decoded image to show() for repainting. The inputs all pass through decode(), so its
 * limits hold for each. m_reply marks the one download whose result still counts.
 */
#include "core/widgets/avatar_image.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

AvatarImage::AvatarImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

AvatarImage::~AvatarImage()
{
    if (m_reply)
        m_reply->abort();
}

QImage AvatarImage::decode(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxBytes)
        return {};
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    QImageReader reader(&buffer);
    // Asks for the size before any pixels are decoded; a format that reports none is refused. A
    // 4000x3000 picture passes and is read at 256x192.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    // Round pictures are small on screen; a large stored picture is decoded
    // at the shown width's ceiling, never at its full size.
    if (size.width() > kDecodeWidth)
        reader.setScaledSize(QSize(kDecodeWidth, qMax(1, int(qint64(size.height()) * kDecodeWidth / size.width()))));
    return reader.read();
}

void AvatarImage::setBytes(const QByteArray &bytes)
{
    if (bytes == m_bytes)
        return;
    m_bytes = bytes;
    Q_EMIT bytesChanged();
    if (isComponentComplete())
        reload();
}

void AvatarImage::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    if (isComponentComplete())
        reload();
}

void AvatarImage::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // The setters only store their values until now, so the initial bytes and source lead to one
    // load.
    reload();
}

void AvatarImage::show(const QImage &image)
{
    const bool had = hasImage();
    m_image = image;
    if (had != hasImage())
        Q_EMIT hasImageChanged();
    update();
}

void AvatarImage::reload()
{
    if (m_reply) {
        m_reply->abort();
        m_reply = nullptr;
    }
    if (!m_bytes.isEmpty()) {
        // Bytes that do not decode leave no picture; the source is not tried instead.
        show(decode(m_bytes));
        return;
    }
    // The old picture must go first: the paths below may end without a new one.
    show({});
    if (m_source.isLocalFile()) {
        QFile file(m_source.toLocalFile());
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxBytes)
            show(decode(file.readAll()));
        return;
    }
    const QString scheme = m_source.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return;
    QQmlEngine *engine = qmlEngine(this);
    QNetworkAccessManager *nam = engine ? engine->networkAccessManager() : nullptr;
    if (!nam)
        return;
    QNetworkRequest request(m_source);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = nam->get(request);
    m_reply = reply;
    // Checked as data arrives, so an oversized body is stopped early instead of being collected
    // whole.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        reply->deleteLater();
        // A replaced download may still report its end; its picture must not cover the newer one.
        if (reply != m_reply)
            return;
        m_reply = nullptr;
        if (reply->error() == QNetworkReply::NoError)
            show(decode(reply->readAll()));
    });
}

void AvatarImage::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QRectF target = boundingRect();
    // Cover the circle with the picture's centre square.
    const qreal side = qMin(m_image.width(), m_image.height());
    // A 256x192 picture gives a side of 192 and starts 32 pixels from the left.
    const QRectF source((m_image.width() - side) / 2.0, (m_image.height() - side) / 2.0, side, side);
    QPainterPath clip;
    clip.addEllipse(target);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(clip);
    painter->drawImage(target, m_image, source);
}
