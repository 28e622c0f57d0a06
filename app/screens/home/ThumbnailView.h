#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// A media thumbnail loaded over HTTP without holding up the GUI thread (the image is decoded
// and scaled on the thread pool), scaled to fill 160 × 96 and clipped to rounded corners. A
// grey placeholder stands in while it loads and when it cannot be loaded.
class ThumbnailView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThumbnailView)

public:
    static constexpr QSize frameSize {160, 96};

    explicit ThumbnailView(QWidget *parent = nullptr);
    ~ThumbnailView() override;

    // Starts loading the address; an earlier load still running is dropped.
    void setSource(const QString &address);
    bool hasImage() const { return !m_image.isNull(); }

Q_SIGNALS:
    void imageLoaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void received(QNetworkReply *reply, quint64 generation);

    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QString m_source;
    QImage m_image;
    quint64 m_generation = 0;
};
