#pragma once

#include <QCheckBox>

// An on/off switch drawn as a track with a knob. It stays a check box underneath, so the
// keyboard (Space), focus and accessibility (a check box with its state) work as for any other.
// Its text is never drawn: give it an accessible name instead.
class ToggleSwitch final : public QCheckBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToggleSwitch)

public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
};
