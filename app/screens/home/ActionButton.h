#pragma once

#include <QPushButton>

class SpinnerIndicator;

// A large push button, drawn either as the screen's prominent action (filled with the accent
// colour) or as a plain bordered button; while busy it shows a small spinner in place of its
// text and takes no clicks. Its accessible name stays its text throughout.
class ActionButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionButton)

public:
    static constexpr int largeHeight = 32;

    explicit ActionButton(QWidget *parent = nullptr);

    void setLabel(const QString &label);
    QString label() const { return m_label; }
    void setProminent(bool prominent);
    bool isProminent() const { return m_prominent; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Enabled unless busy or `enabled` is false.
    void setActionEnabled(bool enabled);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    SpinnerIndicator *m_spinner = nullptr;
    QString m_label;
    bool m_prominent = false;
    bool m_busy = false;
    bool m_actionEnabled = true;
};
