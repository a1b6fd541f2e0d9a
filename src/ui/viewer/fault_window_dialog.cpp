/*
 * Builds the modal dialog for choosing fault-detection channels: a global checkbox, then a bold
 * group box for each group with one indented box per channel, then a footer and Cancel/Detect. The
 * set m_selected of channel positions is the only state. Every user click edits it, and refresh()
 * then rewrites every box, group label, the footer and Detect's enabled state from it.
 * m_refreshing stops refresh's own setChecked calls from feeding back into the set. ask() returns
 * choice() only when the dialog is accepted.
 */
#include "ui/viewer/fault_window_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmor::ui {

namespace {
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A button's text treats "&" as a keyboard marker; names from a recording are
// shown as written, so every "&" in them is doubled.
QString asButtonText(QString text) {
    // For example, "V&I" becomes "V&&I", so the box shows "V&I" instead of underlining the I.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
}  // namespace

FaultWindowDialog::FaultWindowDialog(const std::vector<comtrade::AnalogChannel>& channels,
                                     QWidget* parent)
    : QDialog(parent),
      m_groups(viewer::groupFaultDetectionChannels(channels)),
      m_selected(viewer::preselectedFaultChannels(channels)) {
    setWindowTitle(qs(std::string(viewer::FAULT_DIALOG_TITLE)));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    // The doubled "&" shows as a literal ampersand.
    m_global = new QCheckBox(tr("Global inception && clearance"), this);
    m_global->setChecked(true);
    layout->addWidget(m_global);
    auto* note = new QLabel(
        tr("Adds cursors that span all channels and apply to all protection tabs"), this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:#64748b;"));
    note->setContentsMargins(22, 0, 0, 0);
    layout->addWidget(note);

    m_channelBox = new QWidget;
    auto* box = new QVBoxLayout(m_channelBox);
    box->setContentsMargins(0, 0, 0, 0);
    for (size_t g = 0; g < m_groups.size(); ++g) {
        auto* groupCheck = new QCheckBox(m_channelBox);
        QFont f = groupCheck->font();
        f.setBold(true);
        groupCheck->setFont(f);
        m_groupChecks.push_back(groupCheck);
        box->addWidget(groupCheck);
        // clicked rather than toggled: clicked is emitted only for user clicks, so refresh()
        // setting the group's state does not re-enter onGroupClicked.
        connect(groupCheck, &QCheckBox::clicked, this, [this, g] { onGroupClicked(g); });
        for (int position : m_groups[g].channels) {
            // Group positions are indexes into the given channel vector.
            auto* check = new QCheckBox(asButtonText(qs(channels[position].name)), m_channelBox);
            check->setContentsMargins(22, 0, 0, 0);
            check->setStyleSheet(QStringLiteral("QCheckBox{margin-left:22px;}"));
            m_channelChecks.emplace_back(position, check);
            box->addWidget(check);
            // toggled also fires on programmatic changes, hence the m_refreshing check before the
            // set is touched.
            connect(check, &QCheckBox::toggled, this, [this, position](bool on) {
                if (m_refreshing)
                    return;
                if (on) {
                    m_selected.insert(position);
                } else {
                    m_selected.erase(position);
                }
                refresh();
            });
        }
    }
    box->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_channelBox);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Follows the channel list's height but is capped at 360. A list hinting 200 gets 208; one
    // hinting 900 gets 360 and scrolls.
    scroll->setMinimumHeight(std::min(360, m_channelBox->sizeHint().height() + 8));
    layout->addWidget(scroll, 1);

    auto* footerRow = new QHBoxLayout();
    m_footer = new QLabel(this);
    m_footer->setStyleSheet(QStringLiteral("color:#64748b;"));
    footerRow->addWidget(m_footer, 1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_detect = new QPushButton(tr("Detect"), this);
    m_detect->setDefault(true);
    footerRow->addWidget(m_cancel);
    footerRow->addWidget(m_detect);
    layout->addLayout(footerRow);

    connect(m_global, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_detect, &QPushButton::clicked, this, &QDialog::accept);
    resize(380, sizeHint().height());
    // Fills the group texts and states that the loop left blank, and disables the channel list
    // because global starts checked.
    refresh();
}

viewer::FaultDetectChoice FaultWindowDialog::choice() const {
    return {m_global->isChecked(), m_selected};
}

std::optional<viewer::FaultDetectChoice> FaultWindowDialog::ask(
    const std::vector<comtrade::AnalogChannel>& channels, QWidget* parent) {
    FaultWindowDialog dialog(channels, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}

QCheckBox* FaultWindowDialog::channelCheck(int position) const {
    // Linear scan; returns null for a position that is in no group.
    for (const auto& [p, check] : m_channelChecks) {
        if (p == position)
            return check;
    }
    return nullptr;
}

void FaultWindowDialog::onGroupClicked(size_t group) {
    const auto& channels = m_groups[group].channels;
    // A group click toggles the whole group. If every member is selected, all are cleared;
    // otherwise all are selected, so 2 of 3 becomes 3 of 3. An empty group counts as all selected,
    // so a click on it changes nothing.
    const bool all = std::all_of(channels.begin(), channels.end(),
                                 [this](int p) { return m_selected.count(p) > 0; });
    for (int p : channels) {
        if (all) {
            m_selected.erase(p);
        } else {
            m_selected.insert(p);
        }
    }
    refresh();
}

void FaultWindowDialog::refresh() {
    // Set because setChecked on the channel boxes below emits toggled.
    m_refreshing = true;
    const bool global = m_global->isChecked();
    m_channelBox->setEnabled(!global);
    for (size_t g = 0; g < m_groups.size(); ++g) {
        const auto& channels = m_groups[g].channels;
        const size_t selected = static_cast<size_t>(std::count_if(
            channels.begin(), channels.end(), [this](int p) { return m_selected.count(p) > 0; }));
        QCheckBox* check = m_groupChecks[g];
        check->setText(qs(viewer::faultGroupLabel(m_groups[g].name, selected, channels.size())));
        // The state comes from the selected and total counts. Tristate is turned on only for the
        // partial case.
        switch (viewer::faultGroupCheck(selected, channels.size())) {
            case viewer::GroupCheck::Checked:
                check->setTristate(false);
                check->setCheckState(Qt::Checked);
                break;
            case viewer::GroupCheck::Partial:
                check->setTristate(true);
                check->setCheckState(Qt::PartiallyChecked);
                break;
            case viewer::GroupCheck::Unchecked:
                check->setTristate(false);
                check->setCheckState(Qt::Unchecked);
                break;
        }
    }
    for (const auto& [p, check] : m_channelChecks)
        check->setChecked(m_selected.count(p) > 0);
    m_footer->setText(qs(viewer::faultDialogFooter(global, m_selected.size())));
    // Detect needs global mode or at least one channel. In global mode the kept selection is
    // disabled but still returned by choice().
    m_detect->setEnabled(global || !m_selected.empty());
    m_refreshing = false;
}

}  // namespace velmor::ui
