#pragma once

#include <QString>
#include <QWidget>

class QTimer;

namespace velmor::ui {

// A widget redrawn on a frame timer that runs only while it is visible, so
// hidden indicators cost nothing. Subclasses step their animation in advance().
class FrameAnimated : public QWidget {
public:
    explicit FrameAnimated(QWidget* parent = nullptr);
    bool isAnimating() const;

protected:
    virtual void advance() = 0;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer;
};

// An animated three-phase wave above an optional caption: the placeholder
// shown where a chart or an analysis is still being prepared.
class LoadingWave : public FrameAnimated {
public:
    explicit LoadingWave(const QString& caption = {}, QWidget* parent = nullptr);
    QString caption() const { return m_caption; }

protected:
    void advance() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
    double m_phase = 0;
};

// A small rotating arc: the spinner of a modal "Opening …" status.
class Spinner : public FrameAnimated {
public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void advance() override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_angle = 0;
};

}  // namespace velmor::ui
