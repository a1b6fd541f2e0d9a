#include "ui/app/viewer_page.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui/app/desktop_bridge.h"
#include "ui/app/open_controller.h"
#include "ui/app/open_screen.h"
#include "ui/app/toasts.h"

namespace velmor::ui {
namespace {

QString openedFileName(const LoadedFileSet& set) {
    const auto& files = *set.files;
    for (const auto* file : {&files.cff, &files.cfg, &files.dat}) {
        if (*file) return QString::fromStdString((*file)->name);
    }
    return {};
}

}  // namespace

QString windowTitleFor(const LoadedFileSet* set, const comtrade::Recording* recording) {
    if (!set || !recording) return QStringLiteral("Velmor");
    QString base = openedFileName(*set);
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) base = base.left(dot);
    if (base.isEmpty()) base = QString::fromStdString(recording->metadata.stationName).trimmed();
    if (base.isEmpty()) base = QStringLiteral("Recording");
    return base + QStringLiteral(" - Velmor");
}

ViewerPage::ViewerPage(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_stack(new QStackedWidget(this)),
      m_summary(new QWidget(this)), m_summaryLabel(new QLabel(m_summary)) {
    setObjectName(QStringLiteral("viewerPage"));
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

    auto* summaryLayout = new QVBoxLayout(m_summary);
    summaryLayout->addStretch(1);
    m_summaryLabel->setObjectName(QStringLiteral("recordingSummary"));
    m_summaryLabel->setAlignment(Qt::AlignCenter);
    m_summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summaryLayout->addWidget(m_summaryLabel);
    auto* closeButton = new QPushButton(QStringLiteral("Close recording"), m_summary);
    connect(closeButton, &QPushButton::clicked, this,
            [this] { m_services.requests.requestOpen(OpenRequest::close()); });
    summaryLayout->addWidget(closeButton, 0, Qt::AlignHCenter);
    summaryLayout->addStretch(2);

    m_stack->addWidget(m_openScreen);
    m_stack->addWidget(m_summary);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    showState();
    m_controller->mount();
}

ViewerPage::~ViewerPage() = default;

QString ViewerPage::summaryText() const { return m_recording ? m_summaryLabel->text() : QString(); }

void ViewerPage::open(const LoadedFileSet& set, std::function<void(bool)> done) {
    parseLoadedFileSet(set, this, [this, set, done = std::move(done)](ParseResult result) {
        if (auto* message = std::get_if<QString>(&result)) {
            m_services.toasts.error(QStringLiteral("Could not open the recording"), *message);
            m_controller->noteFailure(*message);
            done(false);
            return;
        }
        m_set = set;
        m_recording = std::get<std::shared_ptr<const comtrade::Recording>>(std::move(result));
        showState();
        emit recordingChanged();
        done(true);
    });
}

void ViewerPage::close() {
    if (!m_recording) return;
    m_recording.reset();
    m_set = LoadedFileSet{};
    showState();
    emit recordingChanged();
}

void ViewerPage::showState() {
    if (m_recording) {
        const comtrade::RecordingMetadata& metadata = m_recording->metadata;
        const QString station = QString::fromStdString(metadata.stationName).trimmed();
        m_summaryLabel->setText(
            QStringLiteral("%1\n%2\n%3 analog and %4 digital channels")
                .arg(openedFileName(m_set), station.isEmpty() ? QStringLiteral("(no station name)") : station)
                .arg(m_recording->analogChannels.size())
                .arg(m_recording->digitalChannels.size()));
        m_stack->setCurrentWidget(m_summary);
    } else {
        m_stack->setCurrentWidget(m_openScreen);
    }
    m_services.bridge.setWindowTitle(windowTitleFor(shownSet(), m_recording.get()));
}

}  // namespace velmor::ui
