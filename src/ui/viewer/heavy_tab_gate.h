#pragma once

#include <QWidget>
#include <functional>

class QStackedLayout;

namespace velmor::ui {

class LoadingWave;

// Shows the animated "Computing analysis..." placeholder first and builds the
// gated content two display frames later, so the placeholder is painted
// before building the content (and what it computes) can hold the UI thread.
// A throw while building reaches the surrounding error boundary through
// `failed`.
class HeavyTabGate : public QWidget {
    Q_OBJECT
public:
    using Build = std::function<QWidget*(QWidget* parent)>;
    static constexpr int FRAME_MS = 16;

    HeavyTabGate(Build build, std::function<void(const QString&)> failed, QWidget* parent);

    QWidget* content() const { return m_content; }
    bool isMounted() const { return m_content != nullptr; }

signals:
    void mounted(QWidget* content);

private:
    void mount();

    Build m_build;
    std::function<void(const QString&)> m_failed;
    QStackedLayout* m_stack;
    LoadingWave* m_placeholder;
    QWidget* m_content = nullptr;
};

}  // namespace velmor::ui
