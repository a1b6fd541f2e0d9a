#pragma once

#include <QWidget>

namespace velmor::ui {

// The centred loading animation shown by the start-up gate.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_angle = 0;
    int m_timer = 0;
};

}  // namespace velmor::ui
