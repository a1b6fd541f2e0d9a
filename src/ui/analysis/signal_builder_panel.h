#pragma once

// SignalBuilderPanel: the viewer's "compute" tab ("Computed Signals"). The
// user finds a template (category tabs or search), fills its source slots
// (recording channels or signals created before), its parameters, output
// mode, name and unit, and adds the signal; "Create All Sequences" and
// "Create P, Q, S" create three signals at once. Below: the created signals
// of the category with hide/show/remove and their chart; the Impedance
// category shows the R-X impedance box instead of cards.
//
// Created signals go into the page's view state through editRequested, so
// the waveform chart, channel panel, readouts, phasors, exports and the
// saved view state all see them. Computing runs off the UI thread: the
// panel shows "Computing..." with a busy bar meanwhile, a second request
// waits for the first, and a result that arrives after another recording
// was opened is dropped. The panel's own state (category, search, chosen
// template, form, message) lives as long as the tab.

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/viewer/signal_builder.h"
#include "ui/charts/background_work.h"
#include "ui/viewer/viewer_tab.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velmor::ui {

class ComputedSignalList;
class ImpedanceRxBox;

class SignalBuilderPanel : public ViewerTab {
    Q_OBJECT
public:
    explicit SignalBuilderPanel(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;

    // --- what a person does (also used by tests) ---
    QString category() const { return QString::fromStdString(m_category); }
    void selectCategory(const QString& id);
    void setSearchText(const QString& text);
    // Chooses a template as a click on its card does (clears the search).
    void chooseTemplate(const QString& type);
    void chooseSource(int slot, int sourceIndex);
    void addSignal();
    void runBatch();
    bool isBusy() const { return m_busy; }
    // The directional mode: the "directional" templates only, without the
    // header, search and category tabs (the directional tab hosts it).
    void setDirectionalMode();
    bool directionalMode() const { return m_directional; }
    // Creates the requested signals in order (later ones may use earlier
    // ones) off the UI thread and appends them; `requestsFinished` follows
    // with the failure message, empty on success.
    void createSignals(std::vector<analysis::AddSignalRequest> requests);
    const velmor::viewer::SignalBuilderForm& form() const { return m_form; }

    // --- what a person reads ---
    QLineEdit* searchField() const { return m_search; }
    QAbstractButton* categoryButton(const QString& id) const;
    // The card of a template among those shown (null when not shown).
    QAbstractButton* card(const QString& type) const;
    QComboBox* slotBox(int slot) const;
    QLineEdit* paramField(const QString& key) const;
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* unitField() const { return m_unit; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* batchButton() const { return m_batch; }
    QLabel* messageLabel() const { return m_message; }
    QLabel* createdBadge() const { return m_badge; }
    QLabel* noMatchLabel() const { return m_noMatch; }
    ComputedSignalList* signalList() const { return m_list; }
    ImpedanceRxBox* impedanceBox() const { return m_rx; }

signals:
    // An add or batch action finished and its result (signals or message)
    // is shown.
    void buildFinished();
    void requestsFinished(const QString& message);

private:
    void rebuildCards();
    void rebuildConfig();
    void refreshList();
    void showMessage(const std::optional<std::string>& message);
    void setBusy(bool busy);
    void start(velmor::viewer::BuilderAction action);
    const velmor::viewer::ComputedSignalTemplate* chosen() const;
    QWidget* makeCard(const velmor::viewer::ComputedSignalTemplate& tpl, QWidget* parent);
    void applyLayoutVisibility();

    // Inputs kept from the last update.
    std::shared_ptr<const comtrade::Recording> m_recording;
    std::vector<comtrade::ComputedSignal>
        m_signals;  // definitions and samples, as the page has them
    std::map<int, std::string> m_renames;
    double m_ctPrimary = 0;
    double m_ctSecondary = 0;
    std::optional<double> m_cursor;
    std::optional<double> m_reference;
    bool m_dark = false;

    // The panel's own state.
    std::string m_category = velmor::viewer::INITIAL_BUILDER_CATEGORY;
    velmor::viewer::SignalBuilderForm m_form;
    bool m_busy = false;
    bool m_directional = false;
    LatestWork m_work;

    QLabel* m_empty;
    QWidget* m_body;
    QLabel* m_badge;
    QWidget* m_header;
    QLineEdit* m_search;
    QWidget* m_tabs;
    QButtonGroup* m_tabGroup;
    QWidget* m_cards = nullptr;
    QVBoxLayout* m_cardsHost;
    QLabel* m_noMatch;
    QPushButton* m_batch;
    ImpedanceRxBox* m_rx;
    QWidget* m_config = nullptr;
    QVBoxLayout* m_configHost;
    std::vector<QComboBox*> m_slotBoxes;
    std::map<QString, QLineEdit*> m_paramFields;
    std::map<QString, QAbstractButton*> m_cardButtons;
    QLineEdit* m_name;
    QLineEdit* m_unit;
    QWidget* m_nameRow;
    QLabel* m_message;
    QWidget* m_addRow;
    QPushButton* m_add;
    QProgressBar* m_progress;
    ComputedSignalList* m_list;
};

}  // namespace velmor::ui
