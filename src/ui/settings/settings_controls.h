#pragma once

// The settings page's controls. Each shows a value handed to it and reports
// what the person chose; none reads or writes the settings record, and none
// emits its signal when the page sets its value.
//
// Wheel turns go to the page's scroll area unless the control has focus, so
// scrolling the page never changes a setting by accident. Every control is
// readable and operable through the accessibility tree: its accessible name
// is its visible label, and number controls offer the value interface with
// the stored value (not a slider position).

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFrame>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <optional>

#include "core/settings/settings_input.h"

class QLabel;
class QVBoxLayout;

namespace velmor::ui {

// A select.
class SettingCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A slider over the grid min, min + step, ... max, with the value it shows
// beside it formatted with its unit ("11px").
class SettingSlider : public QSlider {
    Q_OBJECT
public:
    SettingSlider(settings::NumberRange range, QString unit, QWidget* parent = nullptr);

    // Shows `value` (placed on the nearest step; a value outside the range
    // sits at that end, while text() still says the value itself).
    void setSettingValue(double value);
    double settingValue() const { return m_value; }
    QString text() const;
    const settings::NumberRange& range() const { return m_range; }

signals:
    // A new value chosen by the person (drag, keys or accessibility).
    void valueChosen(double value);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    settings::NumberRange m_range;
    QString m_unit;
    double m_value = 0;
    bool m_setting = false;
};

// A typed number with step buttons. A typed number is taken as typed (also
// outside the range); text that is not a number is ignored while typing and
// replaced by the shown value when editing ends. The range bounds the step
// buttons and arrow keys only. With `whole`, only whole numbers count.
class NumberField : public QAbstractSpinBox {
    Q_OBJECT
    // For the accessibility value interface of spin boxes.
    Q_PROPERTY(double value READ value WRITE setValueFromOutside)
    Q_PROPERTY(double minimum READ minimum)
    Q_PROPERTY(double maximum READ maximum)
public:
    NumberField(settings::NumberRange range, bool whole, QWidget* parent = nullptr);

    // Shows `value`; text being typed that already reads as this value stays
    // as typed.
    void setShownValue(double value);
    double value() const { return m_value; }
    double minimum() const { return m_range.min; }
    double maximum() const { return m_range.max; }
    void stepBy(int steps) override;

signals:
    void valueChosen(double value);

protected:
    StepEnabled stepEnabled() const override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::optional<double> parse(const QString& text) const;
    void choose(double value);
    void setValueFromOutside(double value);
    void showValue();

    settings::NumberRange m_range;
    bool m_whole;
    double m_value = 0;
};

// The eight annotation colours as round swatches (the current one ringed
// and larger) and a picker for any other colour.
class ColorSwatches : public QWidget {
    Q_OBJECT
public:
    ColorSwatches(const QStringList& colors, QWidget* parent = nullptr);
    void setColor(const QString& color);
    QString color() const { return m_color; }
    QToolButton* pickerButton() const { return m_picker; }
    QList<QToolButton*> swatches() const { return m_swatches; }

signals:
    void colorChosen(const QString& color);

private:
    void openPicker();
    QList<QToolButton*> m_swatches;
    QToolButton* m_picker;
    QString m_color;
};

// A card whose header is a button with a chevron and the title, and, when
// given, a small reset button at the right. The body shows while open.
class SettingsSection : public QFrame {
    Q_OBJECT
public:
    SettingsSection(const QString& title, bool open, const QString& resetLabel,
                    QWidget* parent = nullptr);
    QVBoxLayout* body() const { return m_bodyLayout; }
    QToolButton* headerButton() const { return m_header; }
    QToolButton* resetButton() const { return m_reset; }
    bool isOpen() const;
    void setOpen(bool open);

signals:
    void resetRequested();

private:
    QToolButton* m_header;
    QToolButton* m_reset = nullptr;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
};

// Registers the accessibility interface of SettingSlider (once).
void installSettingsAccessibility();

}  // namespace velmor::ui
