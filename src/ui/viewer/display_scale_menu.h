#pragma once

#include <QFrame>
#include <QToolButton>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velmor::ui {

// The "Display values" menu of the channel panel's header: the trigger
// button shows "Primary" or "Secondary"; its popover edits the whole scaling
// record (display mode, global CT and VT ratios, per-channel ratios) and
// reports every edit as a new record. Stored samples are never touched.
class DisplayScaleMenu : public QToolButton {
    Q_OBJECT
public:
    explicit DisplayScaleMenu(QWidget* parent = nullptr);

    void setScaling(const comtrade::ScalingConfig& config,
                    const std::vector<comtrade::AnalogChannel>& channels);
    const comtrade::ScalingConfig& scaling() const { return m_config; }
    // Opens the popover (as a click does) and returns it.
    QFrame* openMenu();
    QFrame* menu() const { return m_popup; }

signals:
    void scalingChanged(const velmor::comtrade::ScalingConfig& config);

protected:
    // Follows the popover's showing and hiding for the chevron.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edit(const comtrade::ScalingConfig& config);
    void refreshPopup();
    void updateText();

    comtrade::ScalingConfig m_config;
    std::vector<comtrade::AnalogChannel> m_channels;
    QFrame* m_popup = nullptr;
    bool m_perChannelOpen = false;
};

}  // namespace velmor::ui
