/*
 * Hosts the viewer. A stack shows the open screen until a recording is shown, then the recording
 * view. The open controller calls open(), which parses on a worker thread with any stored text
 * encoding and hands the result to the view; on success it updates m_set, m_recording, the window
 * title and the busy overlay. The status bar's encoding chip reads a shown recording's texts again
 * in another code page and stores the choice per workspace id. m_encodingGeneration lets open()
 * and each new choice make older re-decode answers drop out.
 */
#include "ui/app/viewer_page.h"

#include "ui/analysis/analysis_tabs.h"
#include "ui/protection/protection_tabs.h"
#include "ui/report/report_capture.h"
#include "ui/report/report_tab.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "core/comtrade/text_encoding.h"
#include "core/library/workspace_id.h"
#include "core/viewer/page_rules.h"
#include "ui/app/desktop_bridge.h"
#include "ui/app/dialogs.h"
#include "ui/app/open_controller.h"
#include "ui/app/open_requests.h"
#include "ui/app/open_screen.h"
#include "ui/app/save_file.h"
#include "ui/app/settings_access.h"
#include "ui/app/text_encoding_choices.h"
#include "ui/app/text_store.h"
#include "ui/app/toasts.h"
#include "ui/app/workspace_access.h"
#include "ui/charts/background_pool.h"
#include "ui/viewer/busy_indicators.h"
#include "ui/viewer/recording_view.h"
#include "ui/viewer/status_bar.h"
#include "ui/viewer/text_encoding_chip.h"
#include "ui/viewer/waveforms_toolbar.h"

namespace velmor::ui {
namespace {

// The display name is the first present file of combined, configuration and data, in that order;
// empty when none is present.
QString openedFileName(const LoadedFileSet& set) {
    // set.files must be non-null here, since it is dereferenced without a check.
    const auto& files = *set.files;
    for (const auto* file : {&files.cff, &files.cfg, &files.dat}) {
        if (*file)
            return QString::fromStdString((*file)->name);
    }
    return {};
}

}  // namespace

QString windowTitleFor(const LoadedFileSet* set, const comtrade::Recording* recording) {
    // With no set, the title is the bare program name, whatever recording is passed.
    if (!set)
        return QStringLiteral("Velmor");
    return QString::fromStdString(
        viewer::viewerWindowTitle(recording, openedFileName(*set).toStdString()));
}

ViewerPage::ViewerPage(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_stack(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("viewerPage"));
    // The controller reaches this page through three callbacks: open a set, close, and ask whether
    // a recording is shown.
    OpenTarget target{[this](const LoadedFileSet& set, std::function<void(bool)> done) {
                          open(set, std::move(done));
                      },
                      [this] { close(); }, [this] { return m_recording != nullptr; }};
    m_controller = std::make_unique<OpenController>(
        OpenController::Services{m_services.requests, m_services.bridge, m_services.toasts,
                                 m_services.recent, m_services.library, m_services.navigate},
        std::move(target));
    m_openScreen = new OpenRecordingScreen(*m_controller, m_services.recent, m_services.bridge,
                                           m_services.toasts, this);
    connect(m_openScreen, &OpenRecordingScreen::linkActivated, this,
            [this](const QString& route) { m_services.navigate(route); });

    RecordingView::Services view;
    // Without workspace access, loadConfig and saveConfig stay empty.
    if (WorkspaceAccess* workspaces = m_services.workspaces) {
        view.loadConfig = [this, workspaces](const std::string& id, auto done) {
            workspaces->load(id, this, std::move(done));
        };
        view.saveConfig = [workspaces](const std::string& id, const nlohmann::json& config) {
            workspaces->save(id, config);
        };
    }
    view.errorToast = [this](const QString& title, const QString& message) {
        m_services.toasts.error(title, message);
    };
    // A page question becomes a confirm dialog field by field, and the dialog's answer is
    // returned.
    view.ask = [this](const PageQuestion& question) {
        ConfirmRequest request;
        request.title = question.title;
        request.description = question.text;
        request.confirmLabel = question.confirmLabel;
        request.cancelLabel = question.cancelLabel;
        request.destructive = question.destructive;
        return askConfirm(this, request);
    };
    view.rememberTab = [this](const QString& tab) { rememberTab(tab); };
    view.rememberedTab = [this] { return rememberedTab(); };
    view.noteOpened = [this](const comtrade::RecordingMetadata& metadata,
                             const std::optional<std::string>& workspaceId) {
        // Only the metadata and id are known here. files stays null until the open completes and
        // fills it in.
        m_openedNote = OpenedNote{nullptr, metadata, workspaceId};
    };
    if (SettingsAccess* settings = m_services.settings) {
        view.updateSettings = [settings](const std::string& group, const nlohmann::json& changes) {
            settings->updateGroup(group, changes);
        };
    }
    view.saveBytes = [this](const QString& name, const QByteArray& bytes,
                            const QString& filterName) {
        // Without host commands, nothing is saved and an error toast says so.
        if (!m_services.commands) {
            m_services.toasts.error(QStringLiteral("Export failed"),
                                    QStringLiteral("Saving files is not available here."));
            return;
        }
        const QString extension = QFileInfo(name).suffix();
        // The one filter comes from the name's suffix: "trace.csv" gives extension "csv". A
        // cancelled dialog shows nothing, since its error is empty.
        saveBlob(m_services.bridge, *m_services.commands, bytes, name,
                 {FileFilter{filterName, {extension}}}, this, [this](SaveOutcome outcome) {
                     if (!outcome.error.isEmpty())
                         m_services.toasts.error(QStringLiteral("Export failed"), outcome.error);
                 });
    };
    view.saveBytesThen = [this](const QString& name, const QByteArray& bytes,
                                const QString& filterName,
                                std::function<void(const QString&)> saved) {
        if (!m_services.commands) {
            m_services.toasts.error(QStringLiteral("Export failed"),
                                    QStringLiteral("Saving files is not available here."));
            return;
        }
        const QString extension = QFileInfo(name).suffix();
        saveBlob(m_services.bridge, *m_services.commands, bytes, name,
                 {FileFilter{filterName, {extension}}}, this,
                 [this, saved = std::move(saved)](SaveOutcome outcome) {
                     // saved runs only with the written path. Cancelling or failing never calls
                     // it.
                     if (!outcome.error.isEmpty())
                         m_services.toasts.error(QStringLiteral("Export failed"), outcome.error);
                     else if (outcome.saved && saved)
                         saved(outcome.path);
                 });
    };
    view.openFile = [this](const QString& path) {
        m_services.bridge.openExternal(QUrl::fromLocalFile(path));
    };
    view.successToast = [this](const QString& title, const QString& message) {
        m_services.toasts.success(title, message);
    };
    view.askText = [this](const QString& title, const QString& placeholder,
                          const QString& confirmLabel, bool multiline) {
        PromptRequest request;
        request.title = title;
        request.placeholder = placeholder;
        request.confirmLabel = confirmLabel;
        request.multiline = multiline;
        return askText(this, request);
    };
    view.chooseOpenFile = [this](const QString& title, const QString& filter) {
        const QString path = QFileDialog::getOpenFileName(this, title, QString(), filter);
        // An empty path from the dialog means it was cancelled.
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
    if (TextStore* text = m_services.text) {
        // readValue and writeValue exist only with a text store. They convert between std::string
        // and QString on each call.
        view.readValue = [text](const std::string& key) -> std::optional<std::string> {
            const auto value = text->value(QString::fromStdString(key));
            return value ? std::optional<std::string>(value->toStdString()) : std::nullopt;
        };
        view.writeValue = [text](const std::string& key, const std::string& value) {
            text->setValue(QString::fromStdString(key), QString::fromStdString(value));
        };
    }
    // Tabs in order: the analysis tabs, then the protection tabs, then the report tab.
    view.tabs = analysisTabDefinitions();
    for (auto& definition : protectionTabDefinitions())
        view.tabs.push_back(std::move(definition));
    view.tabs.push_back(report::reportTabDefinition());
    // captureView must exist before the view is built, yet the capturer needs the view as its
    // parent. The lambda reads a shared holder that is filled once the view exists. QPointer goes
    // null if the capturer is destroyed, so a capture then does nothing.
    auto capturer = std::make_shared<QPointer<report::ReportCapturer>>();
    view.captureView = [capturer](const QString& what) {
        if (*capturer)
            (*capturer)->capture(what);
    };
    m_view = new RecordingView(std::move(view), this);
    *capturer = new report::ReportCapturer(
        m_view,
        [this](const QString& title, const QString& message) {
            m_services.toasts.error(title, message);
        },
        [this](const QString& title, const QString& message) {
            m_services.toasts.success(title, message);
        },
        m_view);
    // With the capturer as the connection's context, the connection ends when the capturer does.
    connect(m_view->toolbar(), &WaveformsToolbar::captureRequested, *capturer,
            [capturer] { (*capturer)->capture(QStringLiteral("waveforms")); });
    if (SettingsAccess* settings = m_services.settings) {
        // The view gets the current settings once, then every later record.
        m_view->setSettings(settings->settings());
        connect(settings, &SettingsAccess::changed, m_view,
                [this](const settings::Settings& record) { m_view->setSettings(record); });
    }
    // The pointer is only replaced while the page already shows a recording and the view has one.
    // A closed page never looks open, and a null from the view is ignored.
    connect(m_view, &RecordingView::recordingChanged, this, [this] {
        if (m_recording && m_view->recording())
            m_recording = m_view->recording();
    });

    // The text encoding of the shown recording, chosen from the status bar.
    if (!m_services.text)
        m_ownText = std::make_unique<MemoryTextStore>();
    // Choices live in the shared text store, or, without one, in a memory store owned by the page
    // for the page's life.
    m_encodings = std::make_unique<TextEncodingChoices>(m_services.text ? *m_services.text : *m_ownText);
    m_encodingChip = new TextEncodingChip(this);
    m_view->statusBar()->addFileItem(m_encodingChip);
    connect(m_encodingChip, &TextEncodingChip::encodingChosen, this,
            [this](const QString& encoding) { chooseTextEncoding(encoding); });
    // The chip is refreshed on every recordingChanged, including a close, where
    // refreshEncodingChip returns early.
    connect(this, &ViewerPage::recordingChanged, this, &ViewerPage::refreshEncodingChip);

    // While a request is opened over a shown recording, a modal status
    // covers the page (it takes the pointer, so the recording below cannot
    // change meanwhile); the open screen shows its own.
    m_busy = new QWidget(this);
    m_busy->setObjectName(QStringLiteral("openingStatus"));
    m_busy->setAttribute(Qt::WA_StyledBackground);
    m_busy->setStyleSheet(
        QStringLiteral("QWidget#openingStatus { background: rgba(15,23,42,0.35); }"
                       "QFrame#openingCard { background: #1e293b; border-radius: 10px; }"
                       "QLabel#openingText { color: white; font-size: 15px; font-weight: 600; }"));
    auto* busyLayout = new QVBoxLayout(m_busy);
    auto* card = new QFrame(m_busy);
    card->setObjectName(QStringLiteral("openingCard"));
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(18, 12, 18, 12);
    cardLayout->setSpacing(12);
    cardLayout->addWidget(new Spinner(card));
    m_busyText = new QLabel(card);
    m_busyText->setObjectName(QStringLiteral("openingText"));
    // Plain text, so a file name in the label is never read as markup.
    m_busyText->setTextFormat(Qt::PlainText);
    cardLayout->addWidget(m_busyText);
    busyLayout->addWidget(card, 0, Qt::AlignCenter);
    m_busy->hide();
    // The overlay follows the controller's label: shown while one is set, hidden when it clears.
    connect(m_controller.get(), &OpenController::labelChanged, this, &ViewerPage::refreshBusy);

    m_stack->addWidget(m_openScreen);
    m_stack->addWidget(m_view);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    // The stack holds both pages and the first state is shown before the controller is mounted.
    showState();
    m_controller->mount();
}

void ViewerPage::refreshBusy() {
    const auto& label = m_controller->label();
    // Example: label "a.cfg" with the view shown gives "Opening a.cfg…" over the whole page. With
    // the open screen current, the text is set but the overlay stays hidden.
    const bool show = label.has_value() && m_stack->currentWidget() == m_view;
    m_busyText->setText(label ? QStringLiteral("Opening %1\u2026").arg(*label) : QString());
    // The overlay is in no layout, so it is sized here and again in resizeEvent.
    m_busy->setGeometry(rect());
    m_busy->setVisible(show);
    if (show)
        m_busy->raise();
}

void ViewerPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_busy->setGeometry(rect());
}

ViewerPage::~ViewerPage() {
    // The view saves its pending state while the services still exist.
    m_view->flush();
}

std::optional<QString> ViewerPage::rememberedTab() const {
    // The remembered tab is offered only while the requests report a current recording.
    if (!m_services.requests.currentRecording())
        return std::nullopt;
    return m_rememberedTab;
}

QString ViewerPage::summaryText() const {
    if (!m_recording)
        return {};
    // The first arg call fills %1 and %2 and the next ones fill %3 and %4. Example: "a.cfg",
    // station "  SUB1 ", 4 analog and 2 digital channels give three lines: a.cfg, SUB1, "4 analog
    // and 2 digital channels".
    const comtrade::RecordingMetadata& metadata = m_recording->metadata;
    const QString station = QString::fromStdString(metadata.stationName).trimmed();
    return QStringLiteral("%1\n%2\n%3 analog and %4 digital channels")
        .arg(openedFileName(m_set),
             station.isEmpty() ? QStringLiteral("(no station name)") : station)
        .arg(m_recording->analogChannels.size())
        .arg(m_recording->digitalChannels.size());
}

void ViewerPage::open(const LoadedFileSet& set, std::function<void(bool)> done) {
    // A recording whose text encoding was chosen reads in it from the start.
    // The files' digest is taken only while any choice is stored.
    TextEncodingLookup encodingFor;
    // The choices are copied into the lookup as a map, so the worker thread never reads the text
    // store.
    if (auto choices = m_encodings->all(); !choices.empty()) {
        encodingFor = [choices = std::move(choices)](const comtrade::RecordingFileSet& files) {
            const auto id = library::computeWorkspaceId(files);
            // No id, no entry, or a name that canonicalTextEncoding does not accept all give an
            // empty string, which means detection.
            const auto it = id ? choices.find(*id) : choices.end();
            if (it == choices.end())
                return std::string();
            return comtrade::canonicalTextEncoding(it->second).value_or(std::string());
        };
    }
    // Bumping the generation makes any re-decode still running drop its answer for the new
    // recording.
    ++m_encodingGeneration;
    parseLoadedFileSet(set, this, [this, set, done = std::move(done)](ParseResult result) mutable {
        if (auto* message = std::get_if<QString>(&result)) {
            // An empty parser message is replaced by a generic one, so the toast always has a
            // description.
            const QString text =
                message->isEmpty() ? QStringLiteral("Failed to parse COMTRADE file") : *message;
            m_services.toasts.error(QStringLiteral("Could not open the recording"), text);
            // Over a shown recording the toast is the whole report; the open
            // screen keeps the error only while it is what the user sees.
            if (!m_recording)
                m_controller->noteFailure(text);
            done(false);
            return;
        }
        auto parsed = std::get<std::shared_ptr<const comtrade::Recording>>(std::move(result));
        // The view opens on its own time. The page's state changes only in its answer, and only
        // when it opened.
        m_view->open(parsed, set.files, openedFileName(set),
                     [this, set, done = std::move(done)](bool opened) {
                         if (!opened) {
                             done(false);
                             return;
                         }
                         // replaced is read before m_recording changes. Memory is released only
                         // after a replacement, and after done has run.
                         const bool replaced = m_recording != nullptr;
                         m_set = set;
                         m_recording = m_view->recording();
                         // Completes the note that noteOpened left without files.
                         if (m_openedNote)
                             m_openedNote->files = set.files;
                         showState();
                         emit recordingChanged();
                         done(true);
                         if (replaced)
                             charts::releaseFreedMemory();
                     });
    }, std::move(encodingFor));
}

void ViewerPage::chooseTextEncoding(const QString& encoding, std::function<void(bool)> done) {
    // No shown recording or files: nothing happens and done gets false.
    if (!m_recording || !m_set.files) {
        if (done)
            done(false);
        return;
    }
    std::optional<std::string> chosen;
    // An empty name becomes nullopt. The texts are then decoded with detection, and the stored
    // choice is removed once they read.
    if (!encoding.isEmpty())
        chosen = encoding.toStdString();
    // The id and files are taken now, so the answer can tell whether the page has moved on.
    const std::optional<std::string> id = m_view->workspaceId();
    const int generation = ++m_encodingGeneration;
    const auto files = m_set.files;
    // The chip stays busy until the view has reopened, or the decoding fails.
    m_encodingChip->setBusy(true);
    redecodeRecordingTexts(
        m_recording, files, chosen.value_or(std::string()), this,
        [this, generation, files, encoding, chosen, id, done = std::move(done)](ParseResult result) {
            // Another recording, or another choice, came since.
            if (generation != m_encodingGeneration || m_set.files != files) {
                if (done)
                    done(false);
                return;
            }
            // A failed decoding leaves the recording and the stored choice as they were.
            if (auto* message = std::get_if<QString>(&result)) {
                m_encodingChip->setBusy(false);
                m_services.toasts.error(
                    QStringLiteral("Could not read the names as %1")
                        .arg(encoding.isEmpty() ? QStringLiteral("detected") : encoding),
                    *message);
                if (done)
                    done(false);
                return;
            }
            // Kept only once the texts read, so a choice never stops the
            // recording from opening.
            if (id)
                m_encodings->setChoice(*id, chosen);
            // Shown again through the view's opening, so its state is saved
            // first and restored over the renamed channels.
            auto renamed = std::get<std::shared_ptr<const comtrade::Recording>>(std::move(result));
            // The current name of m_set is used. The generation check above ensures it is still
            // the same file set.
            m_view->open(renamed, files, openedFileName(m_set),
                         [this, generation, done](bool opened) {
                             // Checked again, since a newer choice or open may arrive while the
                             // view reopens.
                             if (opened && generation == m_encodingGeneration) {
                                 m_recording = m_view->recording();
                                 showState();
                                 emit recordingChanged();
                             }
                             // Busy clears even when this answer was overtaken.
                             m_encodingChip->setBusy(false);
                             if (done)
                                 done(opened);
                         });
        });
}

void ViewerPage::refreshEncodingChip() {
    // Nothing to show while no recording is open.
    if (!m_recording)
        return;
    std::optional<std::string> chosen;
    if (const auto& id = m_view->workspaceId())
        chosen = m_encodings->choiceFor(*id);
    // The chip gets the recording's own text encoding and the stored choice; nullopt means no
    // stored choice.
    m_encodingChip->setState(m_recording->metadata.textEncoding, chosen);
}

void ViewerPage::close() {
    if (!m_recording)
        return;
    // The view is closed and the state cleared before the signal, so listeners see the page empty.
    // Memory is released last.
    m_view->close();
    m_recording.reset();
    m_set = LoadedFileSet{};
    showState();
    emit recordingChanged();
    charts::releaseFreedMemory();
}

void ViewerPage::showState() {
    // The cast gives both branches of the conditional one type.
    QWidget* shown = m_recording ? static_cast<QWidget*>(m_view) : m_openScreen;
    const bool switched = m_stack->currentWidget() != shown;
    m_stack->setCurrentWidget(shown);
    // The page's keys (Escape, Delete) work at once on a recording just shown.
    if (switched && m_recording && !m_view->isAncestorOf(QApplication::focusWidget()))
        m_view->setFocus(Qt::OtherFocusReason);
    // The title is recomputed on every state change, from the shown set and recording.
    m_services.bridge.setWindowTitle(windowTitleFor(shownSet(), m_recording.get()));
    refreshBusy();
}

void ViewerPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Pending view state is saved on every hide, not only at destruction.
    m_view->flush();
}

}  // namespace velmor::ui
