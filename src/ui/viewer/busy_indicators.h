#pragma once

#include <QString>
#include <QWidget>

class QTimer;

namespace velmor::ui {

// An animated three-phase wave above an optional caption: the placeholder
// shown where a chart or an analysis is still being prepared. It animates
// only while visible, so hidden placeholders cost nothing.
class LoadingWave : public QWidget {
public:
    explicit LoadingWave(const QString& caption = {}, QWidget* parent = nullptr);
    QString caption() const { return m_caption; }
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString m_caption;
    QTimer* m_timer;
    double m_phase = 0;
};

// A small rotating arc: the spinner of a modal "Opening …" status.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer;
    int m_angle = 0;
};

}  // namespace velmor::ui
