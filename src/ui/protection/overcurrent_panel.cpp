// The settings panel of the "Overcurrent Protection" tab. It is rebuilt
// from the settings and the latest currents whenever either changes; every
// control commits a whole new OvercurrentSettings through the page, except
// the fault window, which is the tab's own (and offered to all tabs while a
// global override exists).

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "core/analysis/channel_detection.h"
#include "core/viewer/fault_window.h"
#include "core/viewer/overcurrent_view.h"
#include "core/viewer/viewer_texts.h"
#include "ui/protection/overcurrent_view.h"

namespace velmor::ui {

namespace vv = velmor::viewer;
namespace pr = velmor::protection;

namespace {

// Converts library strings for Qt widgets.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Uses up to six significant digits: 0.1 stays "0.1" and 1234567 becomes "1.23457e+06". The edit
// handlers compare against this shown text, so a field that was not touched never commits a
// change.
QString shortNumber(double v) {
    return QString::number(v, 'g', 6);
}

// Plain text format keeps channel names and messages from being read as rich text. Word wrap lets
// long messages fit the panel width.
QLabel* plain(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// A disabled, unselectable entry of a combo box ("Select...", group titles).
void addHeader(QComboBox* box, const QString& text) {
    // Header entries carry -1 as their data, which the channel handler ignores. Disabling the item
    // stops it from being picked when the model is a QStandardItemModel, which is QComboBox's
    // default.
    box->addItem(text, -1);
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
        model->item(box->count() - 1)->setEnabled(false);
}

}  // namespace

// Builds a fresh widget tree from a snapshot of the settings and installs it in the scroll area.
// Each handler captures the snapshot by value and commits a whole modified copy through edit, so
// every change starts from what the panel was showing.
void OvercurrentView::buildPanel() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    // A copy: the handlers below work from this snapshot, not from m_settings as it may be when
    // they run.
    const auto s = m_settings;
    // Becomes null once the view is destroyed. The line-edit handlers check it before reading
    // anything.
    QPointer<OvercurrentView> self(this);

    // A collapsible section; the open state survives rebuilds.
    auto section = [&](const std::string& title) {
        auto* head = new QToolButton(root);
        head->setText(q(title));
        head->setAccessibleName(q(title));
        head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        head->setAutoRaise(true);
        head->setCheckable(true);
        // operator[] inserts false for a title not seen before, so a section starts closed unless
        // something opened it.
        const bool open = m_sectionOpen[title];
        head->setChecked(open);
        head->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        layout->addWidget(head);
        auto* body = new QWidget(root);
        body->setObjectName(q("section-" + title));
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(8, 0, 0, 8);
        body->setVisible(open);
        layout->addWidget(body);
        // The handler belongs to body and dies with the rebuilt widgets. It records the state in
        // m_sectionOpen so the next rebuild opens the section the same way.
        connect(head, &QToolButton::toggled, body, [this, title, head, body](bool on) {
            m_sectionOpen[title] = on;
            body->setVisible(on);
            head->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        });
        return v;
    };
    // Shows a rejected entry through the page's error toast when that service is provided.
    // Otherwise the reverted field is the only sign of the rejection.
    auto refuse = [this](const std::string& message) {
        if (services().errorToast)
            services().errorToast(tr("Invalid value"), q(message));
    };

    // --- Current Channels ---
    {
        auto* v = section("Current Channels");
        // Null without a recording, and then no channel selectors are built.
        const auto* channels = m_recording ? &m_recording->analogChannels : nullptr;
        // -1 marks a phase with no mapped channel.
        std::array<int, 3> mapped{-1, -1, -1};
        if (m_currents)
            mapped = m_currents->currents.channels;
        // The tag reads "(manual)" only when an override exists and the currents were resolved.
        const bool manual = s.channelOverride.has_value() && m_currents;
        const char* names[] = {"Ia", "Ib", "Ic"};
        // Only Ia's mapping decides whether detection failed. An unmapped Ib or Ic is shown as
        // "—".
        if (mapped[0] < 0) {
            v->addWidget(plain(tr(vv::OVERCURRENT_DETECTION_FAILED_TEXT), root,
                               QStringLiteral("color: #f59e0b;")));
        } else {
            for (int p = 0; p < 3; ++p) {
                const int i = mapped[size_t(p)];
                const QString name = channels && i >= 0 && size_t(i) < channels->size()
                                         ? q((*channels)[size_t(i)].name)
                                         : QStringLiteral("—");
                auto* row = new QHBoxLayout;
                row->addWidget(plain(QString::fromLatin1(names[p]), root));
                auto* value = plain(name, root);
                value->setObjectName(QStringLiteral("mapped-") + names[p]);
                row->addWidget(value, 1);
                row->addWidget(plain(manual ? tr("(manual)") : tr("(auto)"), root,
                                     manual ? QStringLiteral("color: #3b82f6;")
                                            : QStringLiteral("color: #22c55e;")));
                v->addLayout(row);
            }
        }
        auto* buttons = new QHBoxLayout;
        auto* overrideButton = new QPushButton(tr("Override"), root);
        overrideButton->setCheckable(true);
        // The selectors are visible when the user opened them, when an override exists, or when no
        // channels were detected.
        const bool showSelectors = m_overrideShown || s.channelOverride || m_noChannels;
        overrideButton->setChecked(showSelectors);
        buttons->addWidget(overrideButton);
        if (s.channelOverride) {
            auto* reset = new QPushButton(tr("Reset to auto"), root);
            buttons->addWidget(reset);
            // Dropping the override and clearing m_overrideShown returns to automatic mapping with
            // the selectors hidden again.
            connect(reset, &QPushButton::clicked, this, [this, s] {
                auto next = s;
                next.channelOverride.reset();
                m_overrideShown = false;
                edit(next);
            });
        }
        buttons->addStretch(1);
        v->addLayout(buttons);
        auto* selectors = new QWidget(root);
        selectors->setObjectName(QStringLiteral("channelSelectors"));
        auto* form = new QFormLayout(selectors);
        form->setContentsMargins(0, 0, 0, 0);
        if (channels) {
            const auto choices = vv::overcurrentChannelChoices(*channels);
            for (int p = 0; p < 3; ++p) {
                auto* box = new QComboBox(selectors);
                box->setAccessibleName(QString::fromLatin1(names[p]));
                // Entry order: 0 is "Select...", 1 is the "Current channels" heading, then the
                // current channels, then the "All channels" heading and every channel again. A
                // current channel therefore appears twice.
                addHeader(box, tr("Select..."));
                addHeader(box, tr("Current channels"));
                for (const auto& c : choices)
                    if (c.current)
                        box->addItem(q(c.text), c.index);
                addHeader(box, tr("All channels"));
                for (const auto& c : choices)
                    box->addItem(q(c.text), c.index);
                // findData returns the first match, so a current channel is selected in the upper
                // group. The check at > 0 leaves "Select..." selected when the index is not found,
                // and also for -1, which matches the header data at 0.
                int selected = 0;
                if (s.channelOverride) {
                    const int i = p == 0   ? s.channelOverride->iaIndex
                                  : p == 1 ? s.channelOverride->ibIndex
                                           : s.channelOverride->icIndex;
                    const int at = box->findData(i);
                    if (at > 0)
                        selected = at;
                }
                box->setCurrentIndex(selected);
                form->addRow(QString::fromLatin1(names[p]), box);
                // activated fires only when the user chooses an entry, not on setCurrentIndex
                // above. Header entries give -1 and are ignored. The new override merges phase p's
                // choice into the existing one.
                connect(box, &QComboBox::activated, this, [this, s, box, p] {
                    const int index = box->currentData().toInt();
                    if (index < 0 || !m_recording)
                        return;
                    auto next = s;
                    next.channelOverride = vv::overcurrentOverrideWith(
                        s.channelOverride, m_recording->analogChannels, p, index);
                    // Keeps the selectors open after the rebuild that edit triggers.
                    m_overrideShown = true;
                    edit(next);
                });
            }
        }
        selectors->setVisible(showSelectors);
        v->addWidget(selectors);
        // Toggling only shows or hides the selectors and does not edit the settings.
        // m_overrideShown carries that state into later rebuilds.
        connect(overrideButton, &QPushButton::toggled, selectors, [this, selectors](bool on) {
            m_overrideShown = on;
            selectors->setVisible(on);
        });
    }

    // --- Stage cards ---
    auto stageCards = [&](QVBoxLayout* v, bool ef) {
        const auto& stages = ef ? s.efStages : s.phaseStages;
        // The labels depend on the stage count and on whether these are earth-fault stages. They
        // also name the card, its remove button and its colour.
        const auto labels = vv::overcurrentStageLabels(stages.size(), ef);
        for (size_t i = 0; i < stages.size(); ++i) {
            const auto& stage = stages[i];
            auto* card = new QFrame(root);
            card->setObjectName(q("stage-" + labels[i]));
            card->setFrameShape(QFrame::StyledPanel);
            auto* c = new QVBoxLayout(card);
            c->setContentsMargins(6, 4, 6, 4);
            auto* top = new QHBoxLayout;
            auto* name = plain(q(labels[i]), card,
                               QStringLiteral("color: %1; font-weight: bold;")
                                   .arg(q(vv::overcurrentStageColor(i, ef))));
            top->addWidget(name);
            top->addStretch(1);
            auto* remove = new QToolButton(card);
            remove->setText(QStringLiteral("✕"));
            remove->setToolTip(tr("Remove %1").arg(q(labels[i])));
            remove->setAccessibleName(tr("Remove %1").arg(q(labels[i])));
            top->addWidget(remove);
            c->addLayout(top);
            // i is captured by value and erased from a copy of the snapshot. This matches the card
            // because the panel is rebuilt from the new settings.
            connect(remove, &QToolButton::clicked, this, [this, s, ef, i] {
                auto next = s;
                auto& list = ef ? next.efStages : next.phaseStages;
                list.erase(list.begin() + std::ptrdiff_t(i));
                edit(next);
            });
            auto* form = new QFormLayout;
            auto* curve = new QComboBox(card);
            curve->setAccessibleName(tr("Curve"));
            for (const auto& cv : pr::OVERCURRENT_CURVES)
                curve->addItem(q(cv.name), q(cv.curveType));
            // An unknown curve type falls back to the first curve, because findData's -1 is raised
            // to 0.
            curve->setCurrentIndex(std::max(0, curve->findData(q(stage.curveType))));
            form->addRow(tr("Curve"), curve);
            connect(curve, &QComboBox::activated, this, [this, s, ef, i, curve] {
                auto next = s;
                auto& st = (ef ? next.efStages : next.phaseStages)[i];
                st.curveType = curve->currentData().toString().toStdString();
                edit(next);
            });
            auto field = [&](const QString& fieldName, double value, const QString& suffix,
                             bool pickup) {
                auto* e = new QLineEdit(shortNumber(value), card);
                e->setAccessibleName(fieldName);
                e->setObjectName(fieldName);
                // The text as shown, used to tell whether the user actually changed the field.
                const QString shown = e->text();
                connect(e, &QLineEdit::editingFinished, this,
                        [self, this, e, shown, s, ef, i, pickup, refuse, fieldName] {
                            // Unchanged text, or a view that no longer exists, commits nothing.
                            // Leaving an untouched field therefore causes no rebuild.
                            if (!self || e->text() == shown)
                                return;
                            const auto& list = ef ? s.efStages : s.phaseStages;
                            // Validation uses the stage's curve type from the snapshot, so whether
                            // a value is accepted can depend on the curve.
                            const auto entry = vv::parseStageValue(
                                pickup ? "Is" : "TMS", e->text().toStdString(), list[i].curveType);
                            // A rejected value restores the shown text and passes the parser's
                            // message to refuse.
                            if (!entry.value) {
                                e->setText(shown);
                                refuse(entry.error);
                                return;
                            }
                            auto next = s;
                            auto& st = (ef ? next.efStages : next.phaseStages)[i];
                            (pickup ? st.pickupCurrent : st.tms) = *entry.value;
                            edit(next);
                        });
                auto* row = new QHBoxLayout;
                row->addWidget(e, 1);
                if (!suffix.isEmpty())
                    row->addWidget(plain(suffix, card));
                form->addRow(fieldName, row);
            };
            field(tr("Is"), stage.pickupCurrent, tr("A"), true);
            // The TMS field is labelled in seconds only for the "DT" curve type; other curves show
            // no unit.
            field(tr("TMS"), stage.tms, stage.curveType == "DT" ? tr("s") : QString(), false);
            c->addLayout(form);
            // An empty problem string means the stage is fine, and no warning is added.
            const std::string problem = vv::overcurrentStageProblem(stage);
            if (!problem.empty()) {
                auto* warn = plain(q(problem), card, QStringLiteral("color: #ef4444;"));
                warn->setObjectName(QStringLiteral("stageProblem"));
                c->addWidget(warn);
            }
            // This stage's times at the evaluation instant, per element.
            if (m_evaluation) {
                QStringList parts;
                auto part = [&](const pr::PhaseStageResult& r, const QString& element) {
                    // An element result with no entry for this stage position adds nothing.
                    if (i >= r.perStage.size())
                        return;
                    const auto& e = r.perStage[i];
                    // Example: phase A picked up and phase B not gives "A <trip time> · B —".
                    parts << element + QStringLiteral(" ") +
                                 (e.pickedUp ? q(vv::overcurrentTimeText(e.tripTimeS))
                                             : QStringLiteral("—"));
                };
                if (ef) {
                    part(m_evaluation->earthFault, QStringLiteral("3I₀"));
                } else {
                    for (const auto& r : m_evaluation->phases)
                        part(r, q(r.phase));
                }
                auto* times = plain(parts.join(QStringLiteral(" · ")), card,
                                    QStringLiteral("color: #6b7b79;"));
                times->setObjectName(QStringLiteral("stageTimes"));
                c->addWidget(times);
            }
            v->addWidget(card);
        }
        auto* add = new QPushButton(ef ? tr("Add EF Stage") : tr("Add Stage"), root);
        v->addWidget(add, 0, Qt::AlignLeft);
        // Adding an earth-fault stage also opens its section, so the new card is visible after the
        // rebuild.
        connect(add, &QPushButton::clicked, this, [this, s, ef] {
            auto next = s;
            if (ef) {
                next.efStages.push_back(pr::NEW_EF_STAGE);
                m_sectionOpen["Earth Fault Stages"] = true;
            } else {
                next.phaseStages.push_back(pr::NEW_PHASE_STAGE);
            }
            edit(next);
        });
    };
    stageCards(section("Phase Stages"), false);
    // This runs on every rebuild, so while earth-fault stages exist their section is reopened even
    // if the user closed it.
    if (!s.efStages.empty())
        m_sectionOpen["Earth Fault Stages"] = true;
    stageCards(section("Earth Fault Stages"), true);

    // --- Trip Detection ---
    {
        auto* v = section("Trip Detection");
        auto* group = new QButtonGroup(root);
        const std::pair<const char*, QString> modes[] = {{"none", tr("None")},
                                                         {"current", tr("Current-based clearance")},
                                                         {"digital", tr("Digital channel")}};
        for (const auto& [mode, text] : modes) {
            auto* radio = new QRadioButton(text, root);
            // A mode string that is not one of the three leaves every radio button unchecked.
            radio->setChecked(s.tripSource.mode == mode);
            group->addButton(radio);
            v->addWidget(radio);
            const std::string m = mode;
            connect(radio, &QRadioButton::clicked, this, [this, s, m] {
                auto next = s;
                next.tripSource.mode = m;
                // Switching to digital with no channel chosen picks the first status channel, when
                // the recording has any.
                if (m == "digital" && next.tripSource.channelIndex < 0 && m_recording &&
                    !m_recording->digitalChannels.empty())
                    next.tripSource.channelIndex = 0;
                edit(next);
            });
        }
        if (s.tripSource.mode == "digital") {
            auto* box = new QComboBox(root);
            box->setAccessibleName(tr("Status channel"));
            if (m_recording) {
                for (size_t i = 0; i < m_recording->digitalChannels.size(); ++i) {
                    const auto& name = m_recording->digitalChannels[i].name;
                    // Unnamed channels get their 1-based position, such as "D3"; the item data
                    // keeps the 0-based index.
                    box->addItem(name.empty() ? QStringLiteral("D%1").arg(i + 1) : q(name), int(i));
                }
            }
            if (box->count() == 0)
                v->addWidget(plain(tr("This recording has no status channels."), root,
                                   QStringLiteral("color: #f59e0b;")));
            // A channel index of -1, or one not in the list, gives -1, and the box shows no
            // current entry.
            box->setCurrentIndex(box->findData(s.tripSource.channelIndex));
            v->addWidget(box);
            connect(box, &QComboBox::activated, this, [this, s, box] {
                auto next = s;
                next.tripSource.channelIndex = box->currentData().toInt();
                edit(next);
            });
        }
    }

    // --- Fault Window ---
    {
        auto* v = section("Fault Window");
        auto* form = new QFormLayout;
        auto timeRow = [&](const QString& name, std::optional<double> value, bool overridden,
                           bool isInception) {
            // Times are shown with one decimal place. A field with no time starts empty.
            auto* e = new QLineEdit(value ? q(vv::fixedText(*value, 1)) : QString(), root);
            e->setAccessibleName(name);
            e->setObjectName(name);
            const QString shown = e->text();
            connect(e, &QLineEdit::editingFinished, this,
                    [self, this, e, shown, isInception, refuse] {
                        if (!self || e->text() == shown)
                            return;
                        const auto t = vv::parseNumberText(e->text().toStdString());
                        if (!t) {
                            e->setText(shown);
                            refuse("The time must be a number of milliseconds.");
                            return;
                        }
                        // Goes through editWindow rather than edit, because the fault window
                        // belongs to this tab and is not part of OvercurrentSettings.
                        editWindow(isInception, *t);
                    });
            auto* row = new QHBoxLayout;
            row->addWidget(e, 1);
            // An overridden time gets an "Auto" button that clears the local value. An automatic
            // one shows only the "AUTO" tag.
            if (overridden) {
                auto* autoButton = new QToolButton(root);
                autoButton->setText(tr("Auto"));
                autoButton->setToolTip(tr("Reset to auto-detected value"));
                row->addWidget(autoButton);
                connect(autoButton, &QToolButton::clicked, this,
                        [this, isInception] { editWindow(isInception, std::nullopt); });
            } else {
                row->addWidget(plain(tr("AUTO"), root, QStringLiteral("color: #22c55e;")));
            }
            form->addRow(name, row);
        };
        timeRow(tr("Inception"), inception(), m_localInception.has_value(), true);
        timeRow(tr("Clearance"), clearance(), m_localClearance.has_value(), false);
        v->addLayout(form);
    }
    layout->addStretch(1);
    // QScrollArea takes ownership of root and deletes the widget it held before.
    m_panel->setWidget(root);
}

// Stores the tab's own time, or clears it with nullopt. When a time is typed, a global override
// exists and the page can ask, the user may also push the time to all tabs. The local value is
// kept whatever the answer.
void OvercurrentView::editWindow(bool isInception, std::optional<double> timeMs) {
    (isInception ? m_localInception : m_localClearance) = timeMs;
    if (timeMs && m_globalOverride && services().ask) {
        const std::string field = isInception ? "inception" : "clearance";
        const bool all = services().ask(q(std::string(vv::APPLY_ALL_TITLE)),
                                        q(vv::applyToAllText(field, *timeMs, true)),
                                        tr("Apply to All"), tr("No, Just This Tab"));
        if (all) {
            const double t = *timeMs;
            // field and t are captured by value because the edit runs later against the shared
            // view state. It reports both a fault window change and an annotations change.
            emit editRequested([field, t](vv::ViewState& s) {
                vv::applyProtectionTabEdit(s, field, t);
                return vv::FAULT_WINDOW_CHANGE | vv::ANNOTATIONS_CHANGE;
            });
        }
    }
    // The local time is already stored, so the re-evaluation, the queued panel rebuild and the
    // refresh all see the new window.
    evaluate();
    schedulePanel();
    refresh();
}

}  // namespace velmor::ui
