/*
 * Lets a person build computed signals from the current recording: pick a template from category
 * or search cards, fill a form of source slots, parameters, name and unit, then add the result or
 * run a category's batch action. The working form (m_form) is the state shared by cards, slot
 * boxes, fields and buttons; rebuildCards and rebuildConfig throw away and recreate their widgets
 * from it, and applyLayoutVisibility must run afterwards to show or hide the parts. The panel
 * never changes the view state directly: each change is emitted as an editRequested function for
 * the page to apply. The builder runs in m_work, and its callbacks clear the busy state and report
 * what was created.
 */
#include "ui/analysis/signal_builder_panel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/comtrade/text.h"
#include "ui/analysis/analysis_widgets.h"
#include "ui/analysis/compute_widgets.h"
#include "ui/analysis/computed_signal_list.h"
#include "ui/analysis/impedance_rx_box.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

namespace {

// Cards per grid row: card k goes to row k / 3, column k % 3, so the fifth card (k = 4) lands in
// row 1, column 1.
constexpr int CARD_COLUMNS = 3;

// Reads a fixed C string as UTF-8; used for the vv text constants shown in the panel.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Word wrap is always on. The scale multiplies the current point size, so 1.3 on a 10 pt font
// gives 13 pt; the default 1 leaves the size alone.
QLabel* styledLabel(const QString& text, QWidget* parent, bool bold = false, bool italic = false,
                    double scale = 1) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(bold);
    f.setItalic(italic);
    if (scale != 1)
        f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

// Shortest text form of a stored number, used to prefill the parameter fields.
QString numberText(double v) {
    return qs(comtrade::formatShortest(v));
}

// Drops a rebuilt part: hidden now, deleted once the event that asked for
// the rebuild (perhaps a click on one of its buttons) has finished.
void dropWidget(QWidget*& widget) {
    // Null means nothing is built yet, as on the first rebuild or after a form was dropped without
    // a new one.
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
    // Resetting the caller's pointer is what lets applyLayoutVisibility read m_config == nullptr
    // as "no form shown".
    widget = nullptr;
}

// The signals as the panel keeps them: a signal's samples never change once
// it exists, so samples already held are reused instead of copied again.
std::vector<comtrade::ComputedSignal> syncSignals(
    std::vector<comtrade::ComputedSignal> held, const std::vector<comtrade::ComputedSignal>& now) {
    // The output follows the order of `now`; held signals that are no longer present go away
    // together with `held`.
    std::vector<comtrade::ComputedSignal> out;
    out.reserve(now.size());
    // A held signal matches by id. Its samples are moved over only when its sample count equals
    // the new one's: a held "x" with 1000 samples against a new "x" with 1000 reuses the held
    // buffer, while 1000 against 1200 copies the 1200 new samples.
    for (const auto& s : now) {
        auto it = std::find_if(held.begin(), held.end(),
                               [&](const comtrade::ComputedSignal& h) { return h.id == s.id; });
        // Fields are copied one by one so that `data` can be moved rather than copied along with
        // the rest.
        comtrade::ComputedSignal copy;
        copy.id = s.id;
        copy.templateType = s.templateType;
        copy.name = s.name;
        copy.sourceChannelIndices = s.sourceChannelIndices;
        copy.unit = s.unit;
        copy.color = s.color;
        copy.visible = s.visible;
        copy.params = s.params;
        if (it != held.end() && it->data.size() == s.data.size())
            copy.data = std::move(it->data);
        else
            copy.data = s.data;
        out.push_back(std::move(copy));
    }
    return out;
}

// True only when both lists are equally long and, pair by pair in order, match on id, name, unit,
// color, visibility, sources, template type and sample count. Params and sample values are not
// compared, so a change to only those leaves the held list as it is.
bool sameDefinitions(const std::vector<comtrade::ComputedSignal>& a,
                     const std::vector<comtrade::ComputedSignal>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.id == y.id && x.name == y.name && x.unit == y.unit && x.color == y.color &&
               x.visible == y.visible && x.sourceChannelIndices == y.sourceChannelIndices &&
               x.templateType == y.templateType && x.data.size() == y.data.size();
    });
}

}  // namespace

// Builds the widgets that stay for the panel's lifetime. The card grid and the configuration form
// are added later into m_cardsHost and m_configHost by the rebuild methods, and m_name and m_unit
// stay null until a form exists.
SignalBuilderPanel::SignalBuilderPanel(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    setObjectName(QStringLiteral("signalBuilderPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Shown in place of the body when there is no recording, or the recording has no analog
    // channels.
    m_empty = new QLabel(u8(vv::NO_ANALOG_FOR_COMPUTED), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(120);
    outer->addWidget(m_empty);
    m_body = new QWidget(this);
    outer->addWidget(m_body);
    // The trailing stretch keeps the empty label and the body at the top of the tab.
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // Header.
    m_header = new QWidget(m_body);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->addWidget(styledLabel(u8(vv::SIGNAL_BUILDER_TITLE), m_header, true, false, 1.3));
    auto* subtitle = styledLabel(u8(vv::SIGNAL_BUILDER_SUBTITLE), m_header);
    subtitle->setEnabled(false);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    m_badge = new QLabel(m_header);
    m_badge->setStyleSheet(QStringLiteral(
        "QLabel { border: 1px solid palette(mid); border-radius: 8px; padding: 1px 8px; }"));
    header->addWidget(m_badge, 0, Qt::AlignTop);
    layout->addWidget(m_header);

    m_search = new QLineEdit(m_body);
    m_search->setPlaceholderText(u8(vv::SEARCH_SIGNALS_PLACEHOLDER));
    m_search->setAccessibleName(tr("Search signals"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);

    m_tabs = new QWidget(m_body);
    auto* tabRow = new QHBoxLayout(m_tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(2);
    // Exclusive group, so only one category is checked at a time. selectCategory and
    // chooseTemplate still set the check marks themselves, matching buttons by object name.
    m_tabGroup = new QButtonGroup(this);
    m_tabGroup->setExclusive(true);
    for (const auto& c : vv::builderCategories()) {
        auto* b = new QToolButton(m_tabs);
        b->setText(qs(c.label));
        // The "category-<id>" object name is how categoryButton and the check-syncing loops find a
        // category's button.
        b->setObjectName(qs("category-" + c.id));
        b->setCheckable(true);
        b->setChecked(c.id == m_category);
        m_tabGroup->addButton(b);
        tabRow->addWidget(b);
        const QString id = qs(c.id);
        // The id is captured by value because the loop's category entry is not used after the
        // loop.
        connect(b, &QToolButton::clicked, this, [this, id] { selectCategory(id); });
    }
    tabRow->addStretch(1);
    layout->addWidget(m_tabs);

    m_cardsHost = new QVBoxLayout;
    m_cardsHost->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_cardsHost);
    m_noMatch = new QLabel(m_body);
    m_noMatch->setEnabled(false);
    layout->addWidget(m_noMatch);
    m_batch = new QPushButton(m_body);
    layout->addWidget(m_batch, 0, Qt::AlignLeft);

    // The impedance box is shown only in the "impedance" category while no search text is entered.
    m_rx = new ImpedanceRxBox(m_body);
    layout->addWidget(m_rx);

    m_configHost = new QVBoxLayout;
    m_configHost->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_configHost);

    m_message = new QLabel(m_body);
    m_message->setWordWrap(true);
    m_message->setObjectName(QStringLiteral("builderMessage"));
    m_message->setStyleSheet(QStringLiteral(
        "QLabel { color: #b91c1c; background: rgba(239,68,68,0.08); border: 1px solid "
        "rgba(239,68,68,0.45); border-radius: 4px; padding: 6px; }"));
    layout->addWidget(m_message);

    m_addRow = new QWidget(m_body);
    auto* addRow = new QHBoxLayout(m_addRow);
    addRow->setContentsMargins(0, 0, 0, 0);
    m_add = new QPushButton(u8(vv::ADD_SIGNAL), m_addRow);
    m_add->setDefault(true);
    m_progress = new QProgressBar(m_addRow);
    m_progress->setRange(0, 0);  // busy: the computation reports no steps
    m_progress->setMaximumWidth(160);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(u8(vv::COMPUTING));
    m_progress->hide();
    addRow->addWidget(m_add);
    addRow->addWidget(m_progress);
    addRow->addStretch(1);
    layout->addWidget(m_addRow);

    m_list = new ComputedSignalList(m_body);
    layout->addWidget(m_list);

    // The harmonic field's handler checks m_name for null, so it stays null until rebuildConfig
    // creates the name field.
    m_name = nullptr;
    m_unit = nullptr;

    // Each keystroke rebuilds the cards from the search result and then hides the category tabs,
    // the batch button and the impedance box while text is present.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        rebuildCards();
        applyLayoutVisibility();
    });
    connect(m_batch, &QPushButton::clicked, this, &SignalBuilderPanel::runBatch);
    connect(m_add, &QPushButton::clicked, this, &SignalBuilderPanel::addSignal);
    // The list never edits signals itself. Each request becomes a function that the page applies
    // to its ViewState.
    connect(m_list, &ComputedSignalList::visibilityRequested, this,
            [this](const QString& id, bool visible) {
                emit editRequested([id = id.toStdString(), visible](vv::ViewState& s) {
                    return vv::setComputedVisible(s, id, visible);
                });
            });
    connect(m_list, &ComputedSignalList::removeRequested, this, [this](const QString& id) {
        // The analog channel count is captured when the request is made (0 without a recording)
        // and passed to removeComputedSignal.
        const size_t analogCount = m_recording ? m_recording->analogChannels.size() : 0;
        emit editRequested([id = id.toStdString(), analogCount](vv::ViewState& s) {
            return vv::removeComputedSignal(s, id, analogCount);
        });
    });
    connect(m_list, &ComputedSignalList::cursorRequested, this, [this](double t) {
        emit editRequested([t](vv::ViewState& s) { return vv::setCursorTime(s, t); });
    });

    // The first build has no recording: cards for the starting category, no form, so the add row
    // stays hidden.
    rebuildCards();
    setBusy(false);
    applyLayoutVisibility();
}

void SignalBuilderPanel::update(const TabContext& context, vv::ViewChanges changes) {
    bool rebuildSources = false;
    // A new recording, whether flagged or seen as a different pointer, discards everything tied to
    // the old one: the running work, the busy state, the form, the held signals and any message.
    if (changes & vv::RECORDING_CHANGE || context.recording != m_recording) {
        m_recording = context.recording;
        m_work.cancel();
        setBusy(false);
        m_form = {};
        // With m_signals empty, the sameDefinitions check below differs whenever the state holds
        // signals, so they are taken in afresh.
        m_signals.clear();
        showMessage(std::nullopt);
        rebuildCards();
        rebuildSources = true;
    }
    if (context.state) {
        const vv::ViewState& state = *context.state;
        // Only a change in definitions re-syncs. syncSignals moves the held samples instead of
        // copying them again.
        if (!sameDefinitions(m_signals, state.computedSignals)) {
            m_signals = syncSignals(std::move(m_signals), state.computedSignals);
            rebuildSources = true;
        }
        if (state.channelRenames != m_renames) {
            m_renames = state.channelRenames;
            rebuildSources = true;
        }
        // CT ratios, cursor and time reference are taken on every update without forcing a
        // rebuild. They feed chooseTemplate, formAfterAdd, the impedance box and the list.
        m_ctPrimary = state.scalingConfig.ctPrimary;
        m_ctSecondary = state.scalingConfig.ctSecondary;
        m_cursor = state.cursorTime;
        m_reference = state.timeReferenceMs;
    }
    m_dark = context.dark();
    const bool none = !m_recording || m_recording->analogChannels.empty();
    m_empty->setVisible(none);
    m_body->setVisible(!none);
    // Returns before any rebuild, so the form waits until a recording with analog channels is
    // shown.
    if (none)
        return;
    // The slot boxes list channels, renames and computed signals, so any of those changing needs a
    // fresh form.
    if (rebuildSources)
        rebuildConfig();
    m_rx->setInputs(m_recording->analogChannels, m_renames, context.measurements,
                    m_cursor.has_value(), m_dark);
    m_badge->setText(qs(vv::createdBadgeText(m_signals.size())));
    refreshList();
    applyLayoutVisibility();
}

// ---- what a person does ------------------------------------------------------

void SignalBuilderPanel::selectCategory(const QString& id) {
    const std::string category = id.toStdString();
    // Ids that are not among builderCategories are ignored, so the panel never enters a category
    // with no cards.
    const bool known = std::any_of(vv::builderCategories().begin(), vv::builderCategories().end(),
                                   [&](const auto& c) { return c.id == category; });
    if (!known)
        return;
    // Choosing the current category again keeps the form. Switching clears the form and message,
    // so chosen() becomes null and no form is built.
    if (category != m_category) {
        m_category = category;
        m_form = {};
        showMessage(std::nullopt);
    }
    for (auto* b : m_tabGroup->buttons())
        b->setChecked(b->objectName() == QStringLiteral("category-") + id);
    rebuildCards();
    rebuildConfig();
    refreshList();
    applyLayoutVisibility();
}

void SignalBuilderPanel::setSearchText(const QString& text) {
    m_search->setText(text);
}

// Does nothing for an unknown template type or without a recording, because the form needs the
// analog channels.
void SignalBuilderPanel::chooseTemplate(const QString& type) {
    const auto* tpl = analysis::findComputedSignalTemplate(type.toStdString());
    if (!tpl || !m_recording)
        return;
    // The search is cleared with its signals blocked, so textChanged does not rebuild the cards
    // too; rebuildCards below then runs once with an empty query.
    if (!m_search->text().isEmpty()) {
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    // A template found through search may belong to another category. Switching to it keeps the
    // tabs, the batch button and the list in step with the chosen card.
    if (tpl->category != m_category) {
        m_category = tpl->category;
        for (auto* b : m_tabGroup->buttons())
            b->setChecked(b->objectName() == qs("category-" + m_category));
    }
    // The form is replaced outright by vv::chooseTemplate, using the recording's channels and the
    // CT ratios.
    m_form = vv::chooseTemplate(*tpl, m_recording->analogChannels, m_ctPrimary, m_ctSecondary);
    showMessage(std::nullopt);
    rebuildCards();
    rebuildConfig();
    refreshList();
    applyLayoutVisibility();
}

// A slot index outside the form is ignored. The box is set to match, without waiting for the
// person to pick it.
void SignalBuilderPanel::chooseSource(int slot, int sourceIndex) {
    if (slot < 0 || size_t(slot) >= m_form.slotSources.size())
        return;
    m_form.slotSources[size_t(slot)] = sourceIndex;
    if (QComboBox* box = slotBox(slot))
        selectComboValue(box, sourceIndex);
}

// Does nothing until a template is chosen.
void SignalBuilderPanel::addSignal() {
    if (chosen())
        start(vv::BuilderAction::Add);
}

// Only the "sequence" and "power" categories have batch actions; any other category does nothing
// here.
void SignalBuilderPanel::runBatch() {
    if (m_category == "sequence")
        start(vv::BuilderAction::AllSequences);
    else if (m_category == "power")
        start(vv::BuilderAction::PowerSet);
}

// One computation at a time: m_busy blocks a second start until one of the callbacks clears it.
void SignalBuilderPanel::start(vv::BuilderAction action) {
    if (m_busy || !m_recording)
        return;
    // Batch actions send an empty request; only Add takes the form's request.
    const analysis::AddSignalRequest request =
        action == vv::BuilderAction::Add ? vv::addRequestOf(m_form) : analysis::AddSignalRequest{};
    const size_t analogCount = m_recording->analogChannels.size();
    // The ids held when the work starts go, together with the created signals, to
    // appendComputedSignals.
    std::vector<std::string> ids;
    for (const auto& s : m_signals)
        ids.push_back(s.id);
    // signalsForWorker chooses which held signals, with their samples, the worker gets for this
    // action and request.
    auto existing = vv::signalsForWorker(m_signals, analogCount, action, request);
    setBusy(true);
    showMessage(std::nullopt);
    // Used when the failure callback receives an empty message.
    const char* fallback =
        action == vv::BuilderAction::Add ? "Computation failed" : "Batch computation failed";
    m_work.run(
        this,
        [recording = m_recording, existing = std::move(existing), action, request] {
            return vv::runSignalBuilder(*recording, existing, action, request);
        },
        [this, action, request, analogCount, ids](analysis::SignalBuildResult result) {
            setBusy(false);
            if (!result.created.empty()) {
                // The created signals go into a shared pointer to const, so copying the edit
                // function does not copy their samples.
                auto created = std::make_shared<const std::vector<comtrade::ComputedSignal>>(
                    std::move(result.created));
                emit editRequested([created, analogCount, ids](vv::ViewState& s) {
                    return vv::appendComputedSignals(s, *created, analogCount, ids);
                });
                // The form moves on only if the person has not chosen another template in the
                // meantime. A request for template "a", while the form now shows template "b",
                // leaves the form untouched.
                const auto* tpl = chosen();
                if (action == vv::BuilderAction::Add && tpl && tpl->type == request.templateType) {
                    m_form = vv::formAfterAdd(m_form, *tpl, m_ctPrimary, m_ctSecondary);
                    rebuildConfig();
                }
            }
            // An empty or missing message hides the message box; see showMessage.
            showMessage(result.message);
            applyLayoutVisibility();
            emit buildFinished();
        },
        [this, fallback](const QString& message) {
            setBusy(false);
            showMessage(message.isEmpty() ? std::string(fallback) : message.toStdString());
            applyLayoutVisibility();
            emit buildFinished();
        });
}

// ---- what a person reads ------------------------------------------------------

QAbstractButton* SignalBuilderPanel::categoryButton(const QString& id) const {
    for (auto* b : m_tabGroup->buttons())
        if (b->objectName() == QStringLiteral("category-") + id)
            return b;
    return nullptr;
}

// Keyed by template type. makeCard fills the map and rebuildCards clears it, so only cards that
// are currently shown are found.
QAbstractButton* SignalBuilderPanel::card(const QString& type) const {
    const auto it = m_cardButtons.find(type);
    return it == m_cardButtons.end() ? nullptr : it->second;
}

// nullptr for a slot outside the boxes that are currently built.
QComboBox* SignalBuilderPanel::slotBox(int slot) const {
    return slot >= 0 && size_t(slot) < m_slotBoxes.size() ? m_slotBoxes[size_t(slot)] : nullptr;
}

QLineEdit* SignalBuilderPanel::paramField(const QString& key) const {
    const auto it = m_paramFields.find(key);
    return it == m_paramFields.end() ? nullptr : it->second;
}

// No template when the form's type is empty. Otherwise it is looked up on every call, and the
// result may be null for an unknown type.
const vv::ComputedSignalTemplate* SignalBuilderPanel::chosen() const {
    return m_form.templateType.empty() ? nullptr
                                       : analysis::findComputedSignalTemplate(m_form.templateType);
}

// ---- building the parts ---------------------------------------------------------

QWidget* SignalBuilderPanel::makeCard(const vv::ComputedSignalTemplate& tpl, QWidget* parent) {
    // Checkable and checked only for the template the form holds; it is not in a button group, so
    // the checks are refreshed by rebuilding the cards.
    auto* card = new QPushButton(parent);
    card->setCheckable(true);
    card->setChecked(tpl.type == m_form.templateType);
    card->setMinimumHeight(40);
    card->setAccessibleName(qs(tpl.label));
    const QString badge = qs(vv::templateSlotBadge(tpl));
    card->setAccessibleDescription(badge);
    card->setToolTip(qs(tpl.description));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 4, 10, 4);
    auto* label = new QLabel(qs(tpl.label), card);
    auto* count = new QLabel(badge, card);
    count->setStyleSheet(QStringLiteral(
        "QLabel { border: 1px solid palette(mid); border-radius: 6px; padding: 0 5px; }"));
    // The labels let clicks pass through to the card button beneath them.
    for (QLabel* l : {label, count})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1);
    row->addWidget(count);
    const QString type = qs(tpl.type);
    connect(card, &QPushButton::clicked, this, [this, type] { chooseTemplate(type); });
    // A type shown in two search groups keeps only the card made last.
    m_cardButtons[type] = card;
    return card;
}

void SignalBuilderPanel::rebuildCards() {
    // The old card grid is hidden and deleted later, because the click that asked for this rebuild
    // may come from one of its own cards.
    dropWidget(m_cards);
    m_cardButtons.clear();
    m_cards = new QWidget(m_body);
    auto* layout = new QVBoxLayout(m_cards);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString query = m_search->text();
    const bool searching = !query.isEmpty();
    // Search results replace the category grouping entirely while text is present.
    const auto groups = searching ? vv::searchTemplateGroups(query.toStdString())
                                  : vv::categoryTemplateGroups(m_category);
    for (const auto& group : groups) {
        // Untitled groups get no heading, only their grid.
        if (!group.title.empty())
            layout->addWidget(styledLabel(qs(group.title), m_cards, true));
        auto* grid = new QGridLayout;
        for (size_t k = 0; k < group.templates.size(); ++k)
            grid->addWidget(makeCard(*group.templates[k], m_cards), int(k) / CARD_COLUMNS,
                            int(k) % CARD_COLUMNS);
        for (int c = 0; c < CARD_COLUMNS; ++c)
            grid->setColumnStretch(c, 1);
        layout->addLayout(grid);
    }
    m_noMatch->setText(qs(vv::noSearchMatchText(query.toStdString())));
    // "No match" shows only when searching gives no group; without search an empty category shows
    // nothing.
    m_noMatch->setVisible(searching && groups.empty());
    m_cardsHost->addWidget(m_cards);
}

void SignalBuilderPanel::rebuildConfig() {
    // Old field pointers are cleared first, so the early return below leaves none pointing at
    // dropped widgets.
    dropWidget(m_config);
    m_slotBoxes.clear();
    m_paramFields.clear();
    m_name = nullptr;
    m_unit = nullptr;
    const auto* tpl = chosen();
    // No form without a template or recording, and never in the "impedance" category, which uses
    // the impedance box instead. A null m_config then hides the add row.
    if (!tpl || !m_recording || m_category == "impedance")
        return;
    const auto& channels = m_recording->analogChannels;
    m_config = new QFrame(m_body);
    static_cast<QFrame*>(m_config)->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(m_config);

    // What the template is.
    layout->addWidget(styledLabel(qs(tpl->label), m_config, true, false, 1.15));
    auto* description = styledLabel(qs(tpl->description), m_config);
    layout->addWidget(description);
    if (tpl->hint)
        layout->addWidget(styledLabel(qs(*tpl->hint), m_config, false, true));

    // One selector per slot, with its per-slot parameters.
    const auto options = vv::slotSourceOptions(*tpl, channels, m_renames, m_signals);
    auto* slotGrid = new QGridLayout;
    const bool removable = vv::canRemoveSlot(m_form, *tpl);
    for (size_t slot = 0; slot < m_form.slotSources.size(); ++slot) {
        const QString caption = qs(analysis::templateSlotCaption(*tpl, slot));
        auto* label = new QLabel(caption, m_config);
        auto* box = new QComboBox(m_config);
        box->setAccessibleName(caption);
        box->setMinimumContentsLength(18);
        label->setBuddy(box);
        // The first item stands for "no source" with value -1, so index 0 after selection means
        // unset.
        box->addItem(u8(vv::SELECT_CHANNEL_OPTION), -1);
        for (const auto& o : options.analog)
            box->addItem(qs(o.text), o.value);
        if (!options.computed.empty()) {
            addComboGroupCaption(box, u8(vv::COMPUTED_SIGNALS_GROUP));
            for (const auto& o : options.computed)
                box->addItem(qs(o.text), o.value);
        }
        selectComboValue(box, m_form.slotSources[slot]);
        // A source that is not offered (a signal removed since) reads as unset.
        if (box->currentIndex() == 0)
            m_form.slotSources[slot] = -1;
        // The slot index comes from this build, so it is checked against the form, which may have
        // fewer slots by the time the box sends.
        connect(box, &QComboBox::activated, this, [this, box, slot](int i) {
            if (slot < m_form.slotSources.size())
                m_form.slotSources[slot] = box->itemData(i).toInt();
        });
        const int row = int(slot);
        slotGrid->addWidget(label, row, 0);
        slotGrid->addWidget(box, row, 1);
        int column = 2;
        // Per-slot parameters go to the right of the box, one column each starting at column 2.
        // perSlotParamKey makes a separate key per slot in m_form.params.
        for (const auto& def : tpl->perChannelParams) {
            const std::string key = vv::perSlotParamKey(def.key, slot);
            auto* field = new QLineEdit(m_config);
            const QString fieldCaption = qs(vv::paramFieldCaption(def));
            field->setPlaceholderText(qs(def.label));
            field->setToolTip(fieldCaption);
            field->setAccessibleName(fieldCaption + QStringLiteral(" — ") + caption);
            field->setMaximumWidth(90);
            const auto value = m_form.params.find(key);
            field->setText(
                numberText(value != m_form.params.end() ? value->second : def.defaultValue));
            // Edits go through setFormParam without a rebuild, so the field keeps focus while
            // typing.
            connect(field, &QLineEdit::textEdited, this, [this, key](const QString& text) {
                vv::setFormParam(m_form, key, text.toStdString());
            });
            m_paramFields[qs(key)] = field;
            slotGrid->addWidget(field, row, column++);
        }
        // The remove button takes the column after the last per-slot parameter.
        if (removable) {
            auto* remove = new QToolButton(m_config);
            remove->setText(QStringLiteral("✕"));
            remove->setToolTip(u8(vv::REMOVE_CHANNEL));
            remove->setAccessibleName(u8(vv::REMOVE_CHANNEL) + QStringLiteral(" ") + caption);
            // Removing a slot rebuilds the whole form, because the rows and their slot indices
            // shift.
            connect(remove, &QToolButton::clicked, this, [this, slot] {
                if (const auto* t = chosen()) {
                    vv::removeFormSlot(m_form, *t, slot);
                    rebuildConfig();
                    applyLayoutVisibility();
                }
            });
            slotGrid->addWidget(remove, row, column);
        }
        m_slotBoxes.push_back(box);
    }
    slotGrid->setColumnStretch(1, 1);
    layout->addLayout(slotGrid);
    if (options.note)
        layout->addWidget(styledLabel(qs(*options.note), m_config, false, true));
    if (const std::string note = vv::perSlotParamNote(*tpl); !note.empty()) {
        auto* n = styledLabel(qs(note), m_config);
        n->setEnabled(false);
        layout->addWidget(n);
    }
    // An add button appears only while canAddSlot allows another slot; adding also rebuilds the
    // form.
    if (vv::canAddSlot(m_form, *tpl)) {
        auto* more = new QPushButton(u8(vv::ADD_CHANNEL), m_config);
        connect(more, &QPushButton::clicked, this, [this] {
            if (const auto* t = chosen()) {
                vv::addFormSlot(m_form, *t);
                rebuildConfig();
                applyLayoutVisibility();
            }
        });
        layout->addWidget(more, 0, Qt::AlignLeft);
    }

    // Output mode.
    if (tpl->outputModeDef) {
        layout->addWidget(styledLabel(u8(vv::OUTPUT_MODE), m_config, true));
        auto* toggles = new QHBoxLayout;
        auto* group = new QButtonGroup(m_config);
        auto* modeDescription = styledLabel({}, m_config);
        modeDescription->setEnabled(false);
        // The button whose value equals chosenOutputMode starts checked.
        const int current = vv::chosenOutputMode(*tpl, m_form.params);
        const std::string key = tpl->outputModeDef->key;
        for (const auto& option : tpl->outputModeDef->options) {
            auto* b = new QToolButton(m_config);
            b->setText(qs(option.label));
            b->setCheckable(true);
            b->setChecked(option.value == current);
            group->addButton(b);
            toggles->addWidget(b);
            connect(
                b, &QToolButton::clicked, this, [this, key, value = option.value, modeDescription] {
                    m_form.params[key] = value;
                    if (const auto* t = chosen())
                        modeDescription->setText(qs(vv::outputModeDescription(*t, m_form.params)));
                });
        }
        toggles->addStretch(1);
        layout->addLayout(toggles);
        modeDescription->setText(qs(vv::outputModeDescription(*tpl, m_form.params)));
        layout->addWidget(modeDescription);
    }

    // Parameters.
    auto* fields = new QGridLayout;
    int row = 0;
    for (const auto& def : tpl->paramDefs) {
        const QString caption = qs(vv::paramFieldCaption(def));
        auto* label = new QLabel(caption, m_config);
        auto* field = new QLineEdit(m_config);
        field->setAccessibleName(caption);
        label->setBuddy(field);
        const auto value = m_form.params.find(def.key);
        field->setText(numberText(value != m_form.params.end() ? value->second : def.defaultValue));
        connect(field, &QLineEdit::textEdited, this, [this, key = def.key](const QString& text) {
            vv::setFormParam(m_form, key, text.toStdString());
            // Editing the harmonic parameter rewrites the name field with m_form.name as
            // setFormParam leaves it. The null check covers a form that has no name field.
            if (key == "harmonic" && m_name)
                m_name->setText(qs(m_form.name));
        });
        m_paramFields[qs(def.key)] = field;
        fields->addWidget(label, row, 0);
        fields->addWidget(field, row++, 1);
    }

    // Name and unit.
    const auto textField = [&](const char* caption, const QString& placeholder,
                               const std::string& text,
                               std::string vv::SignalBuilderForm::*member) {
        // Adds one labelled text row under the parameters and returns its field. The member
        // pointer picks which form string the field writes.
        auto* label = new QLabel(u8(caption), m_config);
        auto* field = new QLineEdit(qs(text), m_config);
        field->setPlaceholderText(placeholder);
        field->setAccessibleName(u8(caption));
        label->setBuddy(field);
        connect(field, &QLineEdit::textEdited, this,
                [this, member](const QString& t) { m_form.*member = t.toStdString(); });
        fields->addWidget(label, row, 0);
        fields->addWidget(field, row++, 1);
        return field;
    };
    // The template's default name is only a placeholder; the field shows m_form.name.
    m_name =
        textField(vv::SIGNAL_NAME, qs(tpl->defaultName), m_form.name, &vv::SignalBuilderForm::name);
    m_unit = textField(vv::SIGNAL_UNIT, qs(vv::unitPlaceholder(*tpl)), m_form.unit,
                       &vv::SignalBuilderForm::unit);
    fields->setColumnStretch(1, 1);
    layout->addLayout(fields);
    // Only now is the form added to the layout, so an early return above never leaves a half-built
    // frame.
    m_configHost->addWidget(m_config);
}

// The list shows the signals of the current category, and it also gets a pointer to the whole held
// list.
void SignalBuilderPanel::refreshList() {
    ComputedSignalList::Inputs inputs;
    inputs.recording = m_recording;
    inputs.signalList = &m_signals;
    inputs.shown = vv::signalsOfCategory(m_signals, m_category);
    inputs.renames = m_renames;
    inputs.cursor = m_cursor;
    inputs.reference = m_reference;
    inputs.dark = m_dark;
    m_list->setInputs(inputs);
}

// Hidden for nullopt and for an empty string alike.
void SignalBuilderPanel::showMessage(const std::optional<std::string>& message) {
    m_message->setText(message ? qs(*message) : QString());
    m_message->setVisible(message.has_value() && !message->empty());
}

// While busy, the add button reads the computing text and is disabled, and the batch button is
// disabled too.
void SignalBuilderPanel::setBusy(bool busy) {
    m_busy = busy;
    m_add->setText(busy ? u8(vv::COMPUTING) : u8(vv::ADD_SIGNAL));
    m_add->setEnabled(!busy);
    m_batch->setEnabled(!busy);
    m_progress->setVisible(busy);
}

void SignalBuilderPanel::applyLayoutVisibility() {
    const bool searching = !m_search->text().isEmpty();
    // Directional mode hides the header, the search and the tabs whatever else is set.
    m_header->setVisible(!m_directional);
    m_search->setVisible(!m_directional);
    m_tabs->setVisible(!searching && !m_directional);
    m_rx->setVisible(!searching && m_category == "impedance");
    const auto batch = vv::categoryBatchAction(m_category);
    // The batch button shows only without search, without a chosen template, and when the category
    // has a batch action, whose text it takes.
    m_batch->setVisible(!searching && !chosen() && batch.has_value());
    if (batch)
        m_batch->setText(qs(*batch));
    // The add row follows whether a form exists.
    const bool configured = m_config != nullptr;
    m_addRow->setVisible(configured);
    m_progress->setVisible(m_busy);
    m_badge->setVisible(!m_signals.empty());
}

// Fixes the panel to the "directional" category. The search is cleared with its signals blocked,
// and all parts are rebuilt once below.
void SignalBuilderPanel::setDirectionalMode() {
    m_directional = true;
    m_category = "directional";
    m_form = {};
    {
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    showMessage(std::nullopt);
    rebuildCards();
    rebuildConfig();
    refreshList();
    applyLayoutVisibility();
}

// Runs several requests in one worker, in order, and reports with requestsFinished instead of
// buildFinished. Does nothing while busy, without a recording, or with no requests.
void SignalBuilderPanel::createSignals(std::vector<analysis::AddSignalRequest> requests) {
    if (m_busy || !m_recording || requests.empty())
        return;
    const size_t analogCount = m_recording->analogChannels.size();
    std::vector<std::string> ids;
    for (const auto& s : m_signals)
        ids.push_back(s.id);
    // The requests' sources among the existing signals need their samples.
    std::vector<comtrade::ComputedSignal> existing = m_signals;
    // Unlike start, this shows no message; any message goes out with requestsFinished.
    setBusy(true);
    m_work.run(
        this,
        [recording = m_recording, existing = std::move(existing), requests] {
            auto list = existing;
            analysis::SignalBuildResult all;
            // Each request sees the signals created by earlier ones, because `list` grows, so a
            // later request can use an earlier one's output as a source.
            for (const auto& request : requests) {
                auto result =
                    vv::runSignalBuilder(*recording, list, vv::BuilderAction::Add, request);
                for (auto& c : result.created) {
                    list.push_back(c);
                    all.created.push_back(std::move(c));
                }
                // The first message stops the run. Signals created before it are still returned
                // and added.
                if (result.message) {
                    all.message = result.message;
                    break;
                }
            }
            return all;
        },
        [this, analogCount, ids](analysis::SignalBuildResult result) {
            setBusy(false);
            if (!result.created.empty()) {
                auto created = std::make_shared<const std::vector<comtrade::ComputedSignal>>(
                    std::move(result.created));
                emit editRequested([created, analogCount, ids](vv::ViewState& s) {
                    return vv::appendComputedSignals(s, *created, analogCount, ids);
                });
            }
            applyLayoutVisibility();
            // Sends an empty string when no request gave a message.
            emit requestsFinished(result.message ? qs(*result.message) : QString());
        },
        [this](const QString& message) {
            setBusy(false);
            applyLayoutVisibility();
            emit requestsFinished(message.isEmpty() ? QStringLiteral("Computation failed") : message);
        });
}

}  // namespace velmor::ui
