#pragma once

#include <QLabel>

// A short caption on a capsule of the secondary colour at 15 % opacity.
class CapsuleLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CapsuleLabel)

public:
    explicit CapsuleLabel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
