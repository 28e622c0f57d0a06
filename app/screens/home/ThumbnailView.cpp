/*
 * Fetches a picture, decodes and crops it on the thread pool, and hands the finished image back to
 * the GUI thread to be painted. Each new address raises m_generation, and a result carrying an
 * older number is discarded both when the reply arrives and when the decoded image does.
 */
#include "ThumbnailView.h"

#include <QImageReader>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

ThumbnailView::ThumbnailView(QWidget *parent)
    : QWidget(parent), m_network(new QNetworkAccessManager(this))
{
    setFixedSize(frameSize);
}

ThumbnailView::~ThumbnailView()
{
    if (m_reply)
        m_reply->abort();
}

void ThumbnailView::setSource(const QString &address)
{
    if (address == m_source)
        return;
    m_source = address;
    // Raised before the abort below, which emits finished at once: received() then sees an
    // outdated number and only disposes of the reply.
    const quint64 generation = ++m_generation;
    if (m_reply)
        m_reply->abort();
    m_image = QImage();
    update();
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(30000);
    m_reply = m_network->get(request);
    connect(m_reply.data(), &QNetworkReply::finished, this,
            [this, reply = m_reply.data(), generation] { received(reply, generation); });
}

void ThumbnailView::received(QNetworkReply *reply, quint64 generation)
{
    reply->deleteLater();
    if (generation != m_generation || reply->error() != QNetworkReply::NoError)
        return;
    const QByteArray bytes = reply->readAll();
    const qreal ratio = devicePixelRatioF();
    QPointer<ThumbnailView> self(this);
    QThreadPool::globalInstance()->start([self, bytes, ratio, generation] {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        QImage image = reader.read();
        if (image.isNull())
            return;
        // In device pixels: at ratio 2 the target is 320 × 192, so a 1280 × 720 picture is scaled
        // to 341 × 192 and cropped from x = 10.
        const QSize target = (QSizeF(frameSize) * ratio).toSize();
        image = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        image = image.copy(QRect(QPoint((image.width() - target.width()) / 2,
                                        (image.height() - target.height()) / 2),
                                 target));
        image.setDevicePixelRatio(ratio);
        QMetaObject::invokeMethod(
            self.data(),
            [self, image, generation] {
                // Checked again, since the address may have changed while the picture was being
                // decoded.
                if (!self || generation != self->m_generation)
                    return;
                self->m_image = image;
                self->update();
                Q_EMIT self->imageLoaded();
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    if (m_image.isNull()) {
        painter.fillPath(shape, QColor(128, 128, 128, 51)); // grey at 20 %
        return;
    }
    painter.setClipPath(shape);
    painter.drawImage(rect(), m_image);
}
