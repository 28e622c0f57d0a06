#pragma once

#include <QTimer>
#include <QWidget>

// A small indeterminate progress spinner. It only animates while it is visible.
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
