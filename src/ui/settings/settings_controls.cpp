/*
 * Widgets for the settings page that show a value set by the page and emit valueChosen or
 * colorChosen only for a person's choice. SettingSlider maps a numeric range onto whole slider
 * positions and keeps the exact value for its text. NumberField parses typed text and uses the
 * range only for stepping. ColorSwatches keeps its check state tied to the color the page last
 * set. SettingsSection is a collapsible card. Every number control and the slider pass wheel turns
 * on to the parent unless focused. An accessibility factory, installed once, makes screen readers
 * see the slider's setting value instead of its position.
 */
#include "ui/settings/settings_controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QColorDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "ui/viewer/viewer_icons.h"

namespace velmor::ui {

namespace st = velmor::settings;

namespace {

// Shared by NumberField so shown text uses the settings library's number format.
QString numberText(double value) {
    return QString::fromStdString(st::formatSettingValue(value));
}

// The slider as the accessibility tree sees it: its value is the setting's
// value ("0.75", "11px"), not the position on the groove.
class SettingSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // Value text includes the unit because it comes from SettingSlider::text().
    explicit SettingSliderAccessible(SettingSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider) {}

    SettingSlider* slider() const { return static_cast<SettingSlider*>(object()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return slider()->text();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return slider()->settingValue(); }
    // A value that does not convert to a number is ignored. Otherwise it goes to the nearest
    // position through setValue, which runs the valueChanged handler and emits valueChosen just
    // like a drag.
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok)
            slider()->setValue(st::sliderPosition(v, slider()->range()));
    }
    QVariant maximumValue() const override { return slider()->range().max; }
    QVariant minimumValue() const override { return slider()->range().min; }
    QVariant minimumStepSize() const override { return slider()->range().step; }
};

QAccessibleInterface* settingsAccessibleFactory(const QString& className, QObject* object) {
    // Qt passes the class name from the meta-object, which includes the namespace. Returning null
    // for every other class leaves them to the other factories.
    if (className == QLatin1String("velmor::ui::SettingSlider")) {
        if (auto* slider = qobject_cast<SettingSlider*>(object))
            return new SettingSliderAccessible(slider);
    }
    return nullptr;
}

// A round swatch; the current one is drawn larger with a ring.
class Swatch : public QToolButton {
public:
    // The color string is also the accessible name, which ColorSwatches::setColor compares to find
    // the current swatch.
    Swatch(const QString& color, QWidget* parent) : QToolButton(parent), m_color(color) {
        setCheckable(true);
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
        setToolTip(color);
        setAccessibleName(color);
    }

protected:
    // A checked swatch gets a 2px ring of radius 11.5 and a fill of radius 9. An unchecked one
    // gets a fill of radius 7. Focus adds a 2px highlight outline to the fill. Everything fits the
    // fixed 26x26 size.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        if (isChecked()) {
            p.setPen(QPen(palette().color(QPalette::WindowText), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(centre, 11.5, 11.5);
        }
        p.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight), 2) : Qt::NoPen);
        p.setBrush(QColor(m_color));
        const double r = isChecked() ? 9 : 7;
        p.drawEllipse(centre, r, r);
    }

private:
    QString m_color;
};

// The 0.5 offset puts the 1px border on pixel centres so it is drawn crisp.
QIcon colorIcon(const QString& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x94, 0xa3, 0xb8), 1));
    p.setBrush(QColor(color));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    return QIcon(pixmap);
}

}  // namespace

void installSettingsAccessibility() {
    // A function-local static is initialized once, so every slider constructor can call this while
    // the factory is installed only on the first call.
    static const bool installed = [] {
        QAccessible::installFactory(settingsAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// --- SettingCombo

void SettingCombo::wheelEvent(QWheelEvent* event) {
    // An ignored event travels up to the parent, so the scroll area scrolls instead.
    if (hasFocus())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

// --- SettingSlider

SettingSlider::SettingSlider(st::NumberRange range, QString unit, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_range(range), m_unit(std::move(unit)) {
    installSettingsAccessibility();
    // Positions 0..n-1 each map to one grid value through sliderValue. One key press or page step
    // moves exactly one grid step.
    setRange(0, st::sliderPositions(range) - 1);
    setSingleStep(1);
    setPageStep(1);
    setFocusPolicy(Qt::StrongFocus);
    m_value = range.min;
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        // Skips moves caused by setSettingValue. Also skips moves that map back to the current
        // value, so the same choice is never reported twice.
        if (m_setting)
            return;
        const double value = st::sliderValue(position, m_range);
        if (value == m_value)
            return;
        m_value = value;
        emit valueChosen(value);
    });
}

void SettingSlider::setSettingValue(double value) {
    // m_value keeps the exact value even if it lies off the grid or outside the range, so text()
    // shows it while the handle sits at the nearest position.
    m_value = value;
    m_setting = true;
    setValue(st::sliderPosition(value, m_range));
    m_setting = false;
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
}

QString SettingSlider::text() const {
    return QString::fromStdString(st::formatSettingValue(m_value, m_unit.toStdString()));
}

void SettingSlider::wheelEvent(QWheelEvent* event) {
    if (hasFocus())
        QSlider::wheelEvent(event);
    else
        event->ignore();
}

// --- NumberField

NumberField::NumberField(st::NumberRange range, bool whole, QWidget* parent)
    : QAbstractSpinBox(parent), m_range(range), m_whole(whole) {
    setFocusPolicy(Qt::StrongFocus);
    setKeyboardTracking(true);
    setAccelerated(false);
    m_value = range.min;
    showValue();
    // textEdited fires only for typing, not for setText in showValue(), so showing a value never
    // emits valueChosen. A number is taken at once, even outside the range. Text that does not
    // parse is left alone until editing ends.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto value = parse(text))
            choose(*value);
    });
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] {
        if (!parse(text()))
            showValue();
    });
}

std::optional<double> NumberField::parse(const QString& text) const {
    const std::string s = text.toStdString();
    return m_whole ? st::parseWholeNumber(s) : st::parseDecimal(s);
}

// The value is stored either way. The signal fires only on a real change.
void NumberField::choose(double value) {
    const bool changed = value != m_value;
    m_value = value;
    if (changed)
        emit valueChosen(value);
}

void NumberField::setShownValue(double value) {
    m_value = value;
    // Keeps text being typed that already parses to `value`, so the cursor and the person's exact
    // characters are not rewritten. update() repaints the step buttons, whose enabled state
    // depends on m_value.
    const auto typed = parse(text());
    if (!(hasFocus() && typed && *typed == value))
        showValue();
    update();
}

void NumberField::setValueFromOutside(double value) {
    // Rejects NaN and infinities. A whole-number field also rejects fractions, e.g. 2.5 is ignored
    // while 2.0 is taken. An accepted value emits valueChosen like a typed one.
    if (!std::isfinite(value) || (m_whole && value != std::trunc(value)))
        return;
    choose(value);
    showValue();
}

void NumberField::showValue() {
    lineEdit()->setText(numberText(m_value));
}

void NumberField::stepBy(int steps) {
    // The range bounds only this path, through stepValue and canStep. Typed values are not
    // clamped.
    const double next = st::stepValue(m_value, steps, m_range);
    choose(next);
    showValue();
}

QAbstractSpinBox::StepEnabled NumberField::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (st::canStep(m_value, 1, m_range))
        enabled |= StepUpEnabled;
    if (st::canStep(m_value, -1, m_range))
        enabled |= StepDownEnabled;
    return enabled;
}

void NumberField::wheelEvent(QWheelEvent* event) {
    if (hasFocus())
        QAbstractSpinBox::wheelEvent(event);
    else
        event->ignore();
}

void NumberField::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    // Runs after the base handler, then puts the stored value back if the text left behind is not
    // a number.
    if (!parse(text()))
        showValue();
}

// --- ColorSwatches

ColorSwatches::ColorSwatches(const QStringList& colors, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const QString& color : colors) {
        auto* swatch = new Swatch(color, this);
        m_swatches << swatch;
        layout->addWidget(swatch);
        connect(swatch, &QToolButton::clicked, this, [this, color] {
            // The click has already toggled this checkable button. Restoring the checks from
            // m_color means the ring moves only when the page calls setColor with the new color.
            setColor(m_color);  // the check mark follows the stored value, not the click
            if (color != m_color)
                emit colorChosen(color);
        });
    }
    m_picker = new QToolButton(this);
    m_picker->setObjectName(QStringLiteral("colorPicker"));
    m_picker->setAccessibleName(tr("Custom color"));
    m_picker->setToolTip(tr("Custom color"));
    m_picker->setAutoRaise(true);
    layout->addSpacing(6);
    layout->addWidget(m_picker);
    connect(m_picker, &QToolButton::clicked, this, &ColorSwatches::openPicker);
}

void ColorSwatches::setColor(const QString& color) {
    m_color = color;
    for (QToolButton* swatch : m_swatches) {
        // Case-insensitive, so "#FF0000" from the record still marks the "#ff0000" swatch.
        const bool current = swatch->accessibleName().compare(color, Qt::CaseInsensitive) == 0;
        swatch->setChecked(current);
    }
    m_picker->setIcon(colorIcon(color));
    m_picker->setAccessibleDescription(color);
    setAccessibleDescription(color);
}

void ColorSwatches::openPicker() {
    // WA_DeleteOnClose frees the dialog after it closes. open() returns at once, and colorSelected
    // fires only when the dialog is accepted.
    auto* dialog = new QColorDialog(QColor(m_color), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Default color"));
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& chosen) {
        if (!chosen.isValid())
            return;
        // HexRgb gives "#rrggbb". A choice equal to the current color ignoring case emits nothing.
        const QString color = chosen.name(QColor::HexRgb);
        if (color.compare(m_color, Qt::CaseInsensitive) != 0)
            emit colorChosen(color);
    });
    dialog->open();
}

// --- SettingsSection

SettingsSection::SettingsSection(const QString& title, bool open, const QString& resetLabel,
                                 QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("settingsSection"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    auto* headerRow = new QHBoxLayout;
    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("sectionHeader"));
    m_header->setText(title);
    m_header->setAccessibleName(title);
    m_header->setCheckable(true);
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QFont font = m_header->font();
    font.setBold(true);
    m_header->setFont(font);
    headerRow->addWidget(m_header, 1);
    // With an empty label there is no reset button, and resetButton() returns null.
    if (!resetLabel.isEmpty()) {
        m_reset = new QToolButton(this);
        m_reset->setObjectName(QStringLiteral("sectionReset"));
        m_reset->setIcon(viewerIcon(QStringLiteral("reset")));
        m_reset->setToolTip(resetLabel);
        m_reset->setAccessibleName(resetLabel);
        m_reset->setAutoRaise(true);
        headerRow->addWidget(m_reset);
        connect(m_reset, &QToolButton::clicked, this, &SettingsSection::resetRequested);
    }
    layout->addLayout(headerRow);
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(8, 4, 8, 8);
    m_bodyLayout->setSpacing(10);
    layout->addWidget(m_body);
    // setChecked with an unchanged state does not emit toggled, so setOpen does not loop. Calling
    // setOpen(open) here sets the arrow and body visibility to match the initial state.
    connect(m_header, &QToolButton::toggled, this, &SettingsSection::setOpen);
    setOpen(open);
}

bool SettingsSection::isOpen() const {
    return m_header->isChecked();
}

void SettingsSection::setOpen(bool open) {
    m_header->setChecked(open);
    m_header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_body->setVisible(open);
}

}  // namespace velmor::ui
