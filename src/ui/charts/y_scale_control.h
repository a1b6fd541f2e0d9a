#pragma once

// The global Y-scale control of the waveforms toolbar: a button that toggles
// between "proportional" and "fit", and a chevron that opens the
// "Global Y-scale" popover (mode choices, the override count, clearing every
// override, storing the mode as the default). It holds no state of its own:
// the page sets the mode and the override count and reacts to the signals.

#include <QWidget>

class QToolButton;
class QLabel;
class QPushButton;
class QFrame;

namespace velmor::ui::charts {

class YScaleControl : public QWidget {
    Q_OBJECT

public:
    explicit YScaleControl(QWidget* parent = nullptr);

    void setMode(const QString& mode);  // "proportional" or "fit"
    void setOverrideCount(int count);
    QString mode() const { return m_mode; }

    QToolButton* toggleButton() const { return m_toggle; }
    QToolButton* optionsButton() const { return m_options; }
    // The popover; created on first use, shown by the chevron.
    QFrame* popover();

signals:
    void modeChanged(const QString& mode);
    void clearOverridesRequested();
    // Store `mode` as the viewer's default Y-scale mode.
    void setDefaultRequested(const QString& mode);

private:
    void refresh();

    QString m_mode = QStringLiteral("proportional");
    int m_overrides = 0;
    QToolButton* m_toggle = nullptr;
    QToolButton* m_options = nullptr;
    QFrame* m_popover = nullptr;
    QPushButton* m_proportional = nullptr;
    QPushButton* m_fit = nullptr;
    QLabel* m_countLabel = nullptr;
    QPushButton* m_clear = nullptr;
};

}  // namespace velmor::ui::charts
