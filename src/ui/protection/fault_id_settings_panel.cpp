/*
 * Builds a fixed-width panel of classification settings and keeps it in step with an Input holding
 * the settings, the channel options, renames and flags. fill() rebuilds every control from m_input
 * with signals blocked, so refreshes never emit. Only user actions run the handlers. Each handler
 * derives new settings from a copy of m_input.settings, changing one field or calling a viewer
 * helper, and emits settingsEdited only when the result differs. The panel never stores its own
 * edit: the controls change only when the owner passes the new settings back through setInput. The
 * close button only forwards closeRequested.
 */
#include "ui/protection/fault_id_settings_panel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmor::ui {

namespace {

// chooseChannel ignores this item, so choosing "Auto" emits nothing.
constexpr int AUTO_ITEM = 0;  // item data of "Auto"; −1 is "—", > 0 a channel number

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QLabel* hint(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #6b7b79;"));
    return label;
}

// Falls back to the first item when no item carries the value, for example a saved channel number
// no longer among the options, so a box is never left without a selection.
void selectData(QComboBox* box, const QVariant& value) {
    const int i = box->findData(value);
    box->setCurrentIndex(i >= 0 ? i : 0);
}

// The order matches the six channel boxes and slotValue: indices 0–2 are the voltages, 3–5 the
// currents.
const std::array<velmor::viewer::FaultIdChannel, 6> SLOTS{
    velmor::viewer::FaultIdChannel::VA, velmor::viewer::FaultIdChannel::VB,
    velmor::viewer::FaultIdChannel::VC, velmor::viewer::FaultIdChannel::IA,
    velmor::viewer::FaultIdChannel::IB, velmor::viewer::FaultIdChannel::IC};

// Returns the configured channel number for a box index 0–5, in the same VA…IC order as SLOTS.
int slotValue(const protection::ChannelIndices& c, int slot) {
    const std::array<int, 6> values{c.va, c.vb, c.vc, c.ia, c.ib, c.ic};
    return values[static_cast<size_t>(slot)];
}

}  // namespace

FaultIdSettingsPanel::FaultIdSettingsPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("faultIdSettingsPanel"));
    setAccessibleName(tr("Classification Settings"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFixedWidth(PANEL_WIDTH);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(6);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(heading(tr("Classification Settings"), this), 1);
    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("×"));
    m_close->setAutoRaise(true);
    m_close->setToolTip(tr("Close"));
    m_close->setAccessibleName(tr("Close classification settings"));
    titleRow->addWidget(m_close);
    layout->addLayout(titleRow);

    layout->addWidget(heading(tr("Channels"), this));
    auto* grid = new QFormLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // These first three names are only initial labels; fill() relabels the voltage rows
    // VAB/VBC/VCA when llReconstructed is set.
    const std::array<const char*, 6> names{"VA", "VB", "VC", "IA", "IB", "IC"};
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(QString::fromLatin1(names[static_cast<size_t>(i)]), this);
        auto* box = new QComboBox(this);
        box->setAccessibleName(label->text());
        label->setBuddy(box);
        grid->addRow(label, box);
        m_channelLabels[static_cast<size_t>(i)] = label;
        m_channels[static_cast<size_t>(i)] = box;
        // activated is emitted only on user choice, never on setCurrentIndex, so rebuilding a box
        // in fill() does not reach chooseChannel.
        connect(box, &QComboBox::activated, this,
                [this, i](int index) { chooseChannel(i, index); });
    }
    layout->addLayout(grid);

    layout->addSpacing(4);
    layout->addWidget(heading(tr("Voltage type"), this));
    m_voltageType = new QComboBox(this);
    m_voltageType->setAccessibleName(tr("Voltage type"));
    m_voltageType->addItem(tr("Auto (detected)"), QStringLiteral("auto"));
    m_voltageType->addItem(tr("Phase-to-neutral"), QStringLiteral("phase-neutral"));
    m_voltageType->addItem(tr("Line-to-line"), QStringLiteral("line-to-line"));
    layout->addWidget(m_voltageType);
    layout->addWidget(
        hint(tr("Override when auto-detection misidentifies voltage channels"), this));

    layout->addSpacing(4);
    auto* groundingRow = new QHBoxLayout;
    groundingRow->addWidget(heading(tr("Grounding type"), this));
    m_groundingAuto = new QLabel(tr("Auto"), this);
    m_groundingAuto->setStyleSheet(QStringLiteral(
        "color: #1976D2; border: 1px solid #1976D2; border-radius: 3px; padding: 0 4px;"));
    groundingRow->addWidget(m_groundingAuto);
    groundingRow->addStretch(1);
    layout->addLayout(groundingRow);
    m_grounding = new QComboBox(this);
    m_grounding->setAccessibleName(tr("Grounding type"));
    for (const auto& [text, id] : std::initializer_list<std::pair<QString, QString>>{
             {tr("Auto (inferred)"), QStringLiteral("auto")},
             {tr("Solidly grounded"), QStringLiteral("solidly")},
             {tr("Low-impedance grounded"), QStringLiteral("low-z")},
             {tr("High-impedance grounded"), QStringLiteral("high-z")},
             {tr("Compensated (Petersen coil)"), QStringLiteral("compensated")},
             {tr("Ungrounded (isolated neutral)"), QStringLiteral("ungrounded")}}) {
        m_grounding->addItem(text, id);
    }
    layout->addWidget(m_grounding);

    layout->addSpacing(4);
    layout->addWidget(heading(tr("Phase rotation"), this));
    auto* rotationRow = new QHBoxLayout;
    // The button group makes the two checkable rotation buttons exclusive.
    auto* rotation = new QButtonGroup(this);
    m_abc = new QPushButton(QStringLiteral("ABC"), this);
    m_acb = new QPushButton(QStringLiteral("ACB"), this);
    for (QPushButton* b : {m_abc, m_acb}) {
        b->setCheckable(true);
        b->setAccessibleName(tr("Phase rotation %1").arg(b->text()));
        rotation->addButton(b);
        rotationRow->addWidget(b);
    }
    layout->addLayout(rotationRow);

    layout->addSpacing(4);
    layout->addWidget(heading(tr("SLG/DLG cross-validation"), this));
    auto* method = new QButtonGroup(this);
    m_phaseComparison = new QRadioButton(tr("Phase comparison"), this);
    m_rfComparison = new QRadioButton(tr("R_F comparison"), this);
    method->addButton(m_phaseComparison);
    method->addButton(m_rfComparison);
    layout->addWidget(m_phaseComparison);
    layout->addWidget(m_rfComparison);
    m_rfNote = hint(QString(), this);
    layout->addWidget(m_rfNote);

    layout->addSpacing(8);
    m_reset = new QPushButton(tr("Reset to auto-detected"), this);
    layout->addWidget(m_reset);
    layout->addStretch(1);

    // Emitting only on a real change means re-clicking the current choice, such as ABC when the
    // rotation is already ABC, sends no edit.
    auto edit = [this](protection::FaultIdSettings s) {
        if (!(s == m_input.settings))
            emit settingsEdited(s);
    };
    connect(m_close, &QToolButton::clicked, this, &FaultIdSettingsPanel::closeRequested);
    // Voltage type and rotation are set directly on a copy; the grounding, SLG/DLG and reset
    // handlers build their settings through viewer helpers.
    connect(m_voltageType, &QComboBox::activated, this, [this, edit](int i) {
        auto s = m_input.settings;
        s.voltageType = m_voltageType->itemData(i).toString().toStdString();
        edit(s);
    });
    connect(m_grounding, &QComboBox::activated, this, [this, edit](int i) {
        edit(velmor::viewer::withGroundingType(m_input.settings,
                                               m_grounding->itemData(i).toString().toStdString()));
    });
    connect(m_abc, &QPushButton::clicked, this, [this, edit] {
        auto s = m_input.settings;
        s.phaseRotation = "ABC";
        edit(s);
    });
    connect(m_acb, &QPushButton::clicked, this, [this, edit] {
        auto s = m_input.settings;
        s.phaseRotation = "ACB";
        edit(s);
    });
    connect(m_phaseComparison, &QRadioButton::clicked, this, [this, edit] {
        edit(velmor::viewer::withSlgDlgMethod(m_input.settings, "phase-comparison"));
    });
    connect(m_rfComparison, &QRadioButton::clicked, this, [this, edit] {
        edit(velmor::viewer::withSlgDlgMethod(m_input.settings, "rf-comparison"));
    });
    connect(m_reset, &QPushButton::clicked, this,
            [this, edit] { edit(velmor::viewer::resetFaultIdSettings(m_input.settings)); });
    // Fills the controls from the default Input so the panel is consistent before the first
    // setInput.
    fill();
}

QPushButton* FaultIdSettingsPanel::rotationButton(const QString& rotation) const {
    // Any text other than "ACB" returns the ABC button.
    return rotation == QLatin1String("ACB") ? m_acb : m_abc;
}

void FaultIdSettingsPanel::setInput(Input input) {
    m_input = std::move(input);
    fill();
}

void FaultIdSettingsPanel::fill() {
    const auto& s = m_input.settings;
    // Option lists for the voltage boxes and the current boxes, built from the channels with the
    // renames applied.
    const auto voltages = velmor::viewer::faultVoltageOptions(m_input.channels, m_input.renames);
    const auto currents = velmor::viewer::faultCurrentOptions(m_input.channels, m_input.renames);
    const std::array<const char*, 3> ll{"VAB", "VBC", "VCA"};
    const std::array<const char*, 3> pn{"VA", "VB", "VC"};
    for (int i = 0; i < 6; ++i) {
        QComboBox* box = m_channels[static_cast<size_t>(i)];
        const QSignalBlocker block(box);
        // Only the three voltage rows are relabelled, and each accessible name follows its label.
        if (i < 3) {
            const QString name =
                QString::fromLatin1((m_input.llReconstructed ? ll : pn)[static_cast<size_t>(i)]);
            m_channelLabels[static_cast<size_t>(i)]->setText(name);
            box->setAccessibleName(name);
        }
        box->clear();
        // "Auto" is offered only while channels are not overridden. Once they are, index 0 is "—"
        // and each box selects its configured number. If IA is 7 but 7 is no longer offered,
        // selectData falls back to "—".
        if (!s.overrides.channels)
            box->addItem(tr("Auto"), AUTO_ITEM);
        box->addItem(QStringLiteral("—"), -1);
        for (const auto& option : i < 3 ? voltages : currents)
            box->addItem(q(option.label), option.number);
        if (s.overrides.channels)
            selectData(box, slotValue(s.channels, i));
        else
            box->setCurrentIndex(0);
    }
    {
        const QSignalBlocker block(m_voltageType);
        selectData(m_voltageType, q(s.voltageType));
    }
    {
        const QSignalBlocker block(m_grounding);
        selectData(m_grounding,
                   s.overrides.groundingType ? q(s.groundingType) : QStringLiteral("auto"));
    }
    // The blue Auto tag shows only while the grounding type is not overridden; in that case the
    // combo shows "Auto (inferred)" whatever s.groundingType holds.
    m_groundingAuto->setVisible(!s.overrides.groundingType);
    // Any rotation other than "ACB", including an empty one, checks ABC.
    m_abc->setChecked(s.phaseRotation != "ACB");
    m_acb->setChecked(s.phaseRotation == "ACB");
    // R_F comparison shows as chosen only when the method is both overridden and "rf-comparison";
    // otherwise phase comparison is checked.
    const bool rf = s.overrides.slgDlgMethod && s.slgDlgMethod == "rf-comparison";
    m_rfComparison->setChecked(rf);
    m_phaseComparison->setChecked(!rf);
    m_rfNote->setText(q(velmor::viewer::rfComparisonNote(m_input.lineImpedanceAvailable)));
}

// Handles a user's choice in a channel box: "—" (−1) and channel numbers go to withFaultIdChannel
// together with all channels, and the result is emitted only if it differs.
void FaultIdSettingsPanel::chooseChannel(int slot, int index) {
    QComboBox* box = m_channels[static_cast<size_t>(slot)];
    const int number = box->itemData(index).toInt();
    if (number == AUTO_ITEM)
        return;
    const auto s = velmor::viewer::withFaultIdChannel(
        m_input.settings, SLOTS[static_cast<size_t>(slot)], number, m_input.channels);
    if (!(s == m_input.settings))
        emit settingsEdited(s);
}

}  // namespace velmor::ui
