#pragma once

#include <QWidget>

namespace velmor::ui {

class SettingsAccess;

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

// "/settings": for now the colour scheme only (appearance.theme); the frame
// applies the choice as the settings change.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(SettingsAccess& settings, QWidget* parent = nullptr);
};

}  // namespace velmor::ui
