#pragma once

#include <QTimer>
#include <QWidget>

// The one indicator of work under way without a known end, on every screen: a small arc that
// turns only while it is visible, so a hidden one costs no wake-ups.
class SpinnerIndicator final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpinnerIndicator)

public:
    static constexpr int smallSize = 16;

    explicit SpinnerIndicator(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {smallSize, smallSize}; }
    // Draws one frame of the spinner into `rect` at the current time; list rows use it too.
    static void paintFrame(QPainter &painter, const QRectF &rect, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
};
