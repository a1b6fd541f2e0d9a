/*
 * Implements two library dialogs. FolderDialog edits a folder's name, optional description and one
 * colour from FOLDER_COLORS, then emits saved with trimmed values before accepting.
 * AddToFolderDialog is a three-page wizard over a shared library snapshot: choose a folder, tick
 * ungrouped recordings, then choose an existing date label, a new date or no date. show(Step) is
 * the single place that switches page, sets the titles and rebuilds step content. m_folder and
 * m_picked carry the choices between steps, and add emits addRequested only when both are set.
 */
#include "ui/library/folder_dialogs.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/library/library_rules.h"

namespace velmor::ui {
namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* titleLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    // Scales the inherited point size by 1.2, so a 9 pt font becomes 10.8 pt.
    font.setPointSizeF(font.pointSizeF() * 1.2);
    label->setFont(font);
    return label;
}

QLabel* mutedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("mutedText"));
    label->setWordWrap(true);
    return label;
}

// Paints a filled, antialiased circle of the given colour on a transparent size × size pixmap. It
// serves as each folder's icon in the folder list.
QIcon colorDot(const QString& color, int size = 12) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(color));
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, size, size);
    return QIcon(pixmap);
}

}  // namespace

// --- create / edit

FolderDialog::FolderDialog(const std::optional<library::LibraryFolder>& editing, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("folderDialog"));
    // One dialog serves both cases. A present `editing` folder gives the edit title, the "Save"
    // button and prefilled fields. Without one, the dialog uses the create title and "Create".
    const QString title = editing ? QStringLiteral("Edit Folder") : QStringLiteral("Create Folder");
    setWindowTitle(title);
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleLabel(title, this));

    auto* nameLabel =
        new QLabel(QStringLiteral("Folder Name <span style='color:#ef4444'>*</span>"), this);
    layout->addWidget(nameLabel);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("folderName"));
    m_name->setAccessibleName(QStringLiteral("Folder Name"));
    m_name->setPlaceholderText(QStringLiteral("e.g. Substation Alpha Faults"));
    nameLabel->setBuddy(m_name);
    layout->addWidget(m_name);

    auto* descriptionLabel =
        new QLabel(QStringLiteral("Description <span style='color:gray'>(optional)</span>"), this);
    layout->addWidget(descriptionLabel);
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("folderDescription"));
    m_description->setAccessibleName(QStringLiteral("Description"));
    m_description->setPlaceholderText(QStringLiteral("Brief description of this folder..."));
    m_description->setTabChangesFocus(true);
    // The description box gets a fixed height of two text lines plus 16 px.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 2 + 16);
    layout->addWidget(m_description);

    layout->addWidget(new QLabel(QStringLiteral("Color"), this));
    auto* swatches = new QHBoxLayout;
    m_colors = new QButtonGroup(this);
    m_colors->setExclusive(true);
    // Adds one checkable round swatch per entry of FOLDER_COLORS. The exclusive group keeps at
    // most one swatch checked.
    for (std::string_view c : library::FOLDER_COLORS) {
        const QString color = QString::fromLatin1(c.data(), qsizetype(c.size()));
        auto* swatch = new QToolButton(this);
        swatch->setCheckable(true);
        // mid(1) drops the colour's first character, so a colour "#abcdef" gives the object name
        // "swatchabcdef".
        swatch->setObjectName(QStringLiteral("swatch") + color.mid(1));
        swatch->setAccessibleName(color);
        swatch->setToolTip(color);
        // The colour string is kept as a property so that color() and setColor can read it back
        // from the button.
        swatch->setProperty("color", color);
        swatch->setFixedSize(28, 28);
        swatch->setStyleSheet(
            QStringLiteral(
                "QToolButton{background:%1;border-radius:14px;border:2px solid transparent}"
                "QToolButton:checked{border:3px solid palette(text)}")
                .arg(color));
        m_colors->addButton(swatch);
        swatches->addWidget(swatch);
    }
    swatches->addStretch(1);
    layout->addLayout(swatches);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_save = new QPushButton(editing ? QStringLiteral("Save") : QStringLiteral("Create"), this);
    m_save->setObjectName(QStringLiteral("folderSave"));
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    if (editing) {
        m_name->setText(q(editing->name));
        m_description->setPlainText(q(editing->description));
    }
    // Without an editing folder, the default colour is preselected. An unmatched colour falls back
    // to the first swatch inside setColor.
    setColor(editing ? q(editing->color)
                     : QString::fromLatin1(library::DEFAULT_FOLDER_COLOR.data()));
    // Save stays disabled while the trimmed name is empty. For example, a name of only spaces
    // keeps it disabled.
    const auto update = [this] { m_save->setEnabled(!m_name->text().trimmed().isEmpty()); };
    update();
    connect(m_name, &QLineEdit::textChanged, this, update);
    // Return in the name field saves without going through the button. save therefore rechecks the
    // trimmed name itself.
    connect(m_name, &QLineEdit::returnPressed, this, &FolderDialog::save);
    connect(m_save, &QPushButton::clicked, this, &FolderDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_name->setFocus();
}

QString FolderDialog::color() const {
    auto* checked = m_colors->checkedButton();
    // With no swatch checked, this returns the default folder colour.
    return checked ? checked->property("color").toString()
                   : QString::fromLatin1(library::DEFAULT_FOLDER_COLOR.data());
}

void FolderDialog::setColor(const QString& color) {
    for (auto* button : m_colors->buttons()) {
        // Colours compare case-insensitively, so a stored upper-case colour still checks its
        // matching swatch.
        if (button->property("color").toString().compare(color, Qt::CaseInsensitive) == 0) {
            button->setChecked(true);
            return;
        }
    }
    // An unknown colour checks the first swatch. This needs FOLDER_COLORS to have produced at
    // least one button.
    m_colors->buttons().front()->setChecked(true);
}

void FolderDialog::save() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return;
    // Listeners receive the trimmed name and description, and the dialog closes only after saved
    // has been emitted.
    emit saved(name, m_description->toPlainText().trimmed(), color());
    accept();
}

// --- add to folder

AddToFolderDialog::AddToFolderDialog(std::shared_ptr<const store::LibrarySnapshot> snapshot,
                                     std::optional<std::string> folderId,
                                     std::vector<std::string> preselected, QWidget* parent)
    : QDialog(parent),
      m_snapshot(std::move(snapshot)),
      m_givenFolder(folderId),
      m_folder(std::move(folderId)),
      m_preselected(std::move(preselected)) {
    setObjectName(QStringLiteral("addToFolderDialog"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    m_back = new QToolButton(this);
    m_back->setText(QStringLiteral("‹"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setAutoRaise(true);
    m_title = titleLabel(QString(), this);
    m_title->setObjectName(QStringLiteral("addToFolderTitle"));
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoRaise(true);
    header->addWidget(m_back);
    header->addWidget(m_title, 1);
    header->addWidget(close);
    layout->addLayout(header);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);
    // The pages are added in the order Folder, Recordings, Date. show relies on this order through
    // setCurrentIndex 0, 1 and 2.
    buildFolderStep();
    buildRecordingsStep();
    buildDateStep();
    connect(m_back, &QToolButton::clicked, this, &AddToFolderDialog::goBack);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);

    // With a folder given, the folder step is skipped. Preselected recordings go straight to the
    // date step, and an empty preselection starts at picking. Without a folder, the wizard starts
    // at folder choice and keeps the preselection for later.
    if (m_givenFolder) {
        m_picked = m_preselected;
        show(m_preselected.empty() ? Step::Recordings : Step::Date);
    } else {
        m_picked = m_preselected;
        show(Step::Folder);
    }
}

QString AddToFolderDialog::title() const {
    return m_title->text();
}

void AddToFolderDialog::buildFolderStep() {
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mutedLabel(
        QStringLiteral(
            "Choose a folder to organize this recording, or skip to leave it ungrouped."),
        page));
    m_folderList = new QListWidget(page);
    m_folderList->setObjectName(QStringLiteral("folderChoices"));
    m_folderList->setAccessibleName(QStringLiteral("Folders"));
    // Each folder item stores its id under UserRole for chooseFolder. Its accessible text is the
    // name alone, without the description or the chevron.
    for (const auto& folder : m_snapshot->folders) {
        QString text = q(folder.name);
        if (!folder.description.empty())
            text += QStringLiteral("\n") + q(folder.description);
        auto* item = new QListWidgetItem(colorDot(q(folder.color)), text + QStringLiteral("  ›"),
                                         m_folderList);
        item->setData(Qt::UserRole, q(folder.id));
        item->setData(Qt::AccessibleTextRole, q(folder.name));
    }
    layout->addWidget(m_folderList, 1);
    // With no folders, the empty list is hidden and a note is shown instead. New Folder and Skip
    // still work.
    if (m_snapshot->folders.empty()) {
        m_folderList->hide();
        layout->addWidget(mutedLabel(QStringLiteral("No folders yet"), page));
    }
    auto* buttons = new QHBoxLayout;
    auto* create = new QPushButton(QStringLiteral("New Folder"), page);
    auto* skip = new QPushButton(QStringLiteral("Skip"), page);
    buttons->addWidget(create);
    buttons->addStretch(1);
    buttons->addWidget(skip);
    layout->addLayout(buttons);
    // Both activation and a single click choose the folder, so one click moves the wizard on.
    connect(m_folderList, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        chooseFolder(item->data(Qt::UserRole).toString().toStdString());
    });
    connect(m_folderList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        chooseFolder(item->data(Qt::UserRole).toString().toStdString());
    });
    // New Folder emits its request and then closes the dialog as rejected, so no addRequested
    // follows.
    connect(create, &QPushButton::clicked, this, [this] {
        emit newFolderRequested();
        reject();
    });
    connect(skip, &QPushButton::clicked, this, &QDialog::reject);
    m_pages->addWidget(page);
}

void AddToFolderDialog::buildRecordingsStep() {
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mutedLabel(QStringLiteral("Select recordings to add to this folder."), page));
    m_search = new QLineEdit(page);
    m_search->setPlaceholderText(QStringLiteral("Search recordings..."));
    m_search->setAccessibleName(QStringLiteral("Search recordings..."));
    layout->addWidget(m_search);
    m_recordingList = new QListWidget(page);
    m_recordingList->setObjectName(QStringLiteral("recordingChoices"));
    m_recordingList->setAccessibleName(QStringLiteral("Recordings"));
    layout->addWidget(m_recordingList, 1);
    m_noRecordings = mutedLabel(QStringLiteral("No ungrouped recordings available"), page);
    layout->addWidget(m_noRecordings);
    auto* footer = new QHBoxLayout;
    m_pickedCount = new QLabel(page);
    m_next = new QPushButton(QStringLiteral("Next"), page);
    m_next->setObjectName(QStringLiteral("addToFolderNext"));
    footer->addWidget(m_pickedCount);
    footer->addStretch(1);
    footer->addWidget(m_next);
    layout->addLayout(footer);
    // Each edit of the search text rebuilds the list from the snapshot. Ticks survive the rebuild
    // because they are read back from m_picked.
    connect(m_search, &QLineEdit::textChanged, this, &AddToFolderDialog::fillRecordings);
    // m_picked is the record of selections. This handler keeps it in step with the check boxes,
    // never adding an id twice and ignoring unticks of ids that are not present.
    connect(m_recordingList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const std::string id = item->data(Qt::UserRole).toString().toStdString();
        const auto at = std::find(m_picked.begin(), m_picked.end(), id);
        if (item->checkState() == Qt::Checked && at == m_picked.end())
            m_picked.push_back(id);
        if (item->checkState() != Qt::Checked && at != m_picked.end())
            m_picked.erase(at);
        updatePickedCount();
    });
    // Next does nothing when nothing is picked, which matches its disabled state in
    // updatePickedCount.
    connect(m_next, &QPushButton::clicked, this, [this] {
        if (!m_picked.empty())
            show(Step::Date);
    });
    m_pages->addWidget(page);
}

void AddToFolderDialog::fillRecordings() {
    // Signals are blocked during the rebuild so that setCheckState on new items does not reach the
    // itemChanged handler and alter m_picked.
    const QSignalBlocker block(m_recordingList);
    m_recordingList->clear();
    // The query is lower-cased once, and each name and station name is lower-cased per item.
    // Matching is therefore a case-insensitive substring test on either field.
    const std::string query = m_search->text().trimmed().toLower().toStdString();
    const auto ungrouped =
        library::ungroupedRecordingRefs(m_snapshot->recordings, m_snapshot->items);
    for (const library::LibraryRecording* record : ungrouped) {
        const library::LibraryRecording& r = *record;
        if (!query.empty()) {
            const QString name = q(r.name).toLower();
            const QString station = q(r.stationName).toLower();
            const QString needle = q(query);
            if (!name.contains(needle) && !station.contains(needle))
                continue;
        }
        // For example, station "North" with 4 analog and 2 digital channels gives "North · 4A +
        // 2D". An empty station name shows "—".
        const QString details =
            QStringLiteral("%1 · %2A + %3D")
                .arg(r.stationName.empty() ? QStringLiteral("—") : q(r.stationName))
                .arg(r.analogChannels)
                .arg(r.digitalChannels);
        auto* item = new QListWidgetItem(q(r.name) + QLatin1Char('\n') + details, m_recordingList);
        item->setData(Qt::UserRole, q(r.id));
        item->setData(Qt::AccessibleTextRole, q(r.name));
        item->setData(Qt::AccessibleDescriptionRole, details);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const bool picked = std::find(m_picked.begin(), m_picked.end(), r.id) != m_picked.end();
        item->setCheckState(picked ? Qt::Checked : Qt::Unchecked);
    }
    // Visibility follows whether any ungrouped recording exists, not how many pass the filter. A
    // search with no matches therefore shows an empty list rather than the note.
    m_noRecordings->setVisible(ungrouped.empty());
    m_recordingList->setVisible(!ungrouped.empty());
    updatePickedCount();
}

void AddToFolderDialog::updatePickedCount() {
    m_pickedCount->setText(QStringLiteral("%1 selected").arg(m_picked.size()));
    m_next->setEnabled(!m_picked.empty());
}

void AddToFolderDialog::buildDateStep() {
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mutedLabel(
        QStringLiteral("Optionally, assign a date label to group recordings within this folder."),
        page));
    m_dateLabels = new QWidget(page);
    m_dateLabelsLayout = new QVBoxLayout(m_dateLabels);
    m_dateLabelsLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dateLabels);
    m_newDateHeading = new QLabel(page);
    layout->addWidget(m_newDateHeading);
    auto* row = new QHBoxLayout;
    // The date editor starts at today's date in UTC.
    m_date = new QDateEdit(QDateTime::currentDateTimeUtc().date(), page);
    m_date->setObjectName(QStringLiteral("dateLabelEdit"));
    m_date->setAccessibleName(QStringLiteral("Date label"));
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setCalendarPopup(true);
    auto* addButton = new QPushButton(QStringLiteral("Add"), page);
    addButton->setObjectName(QStringLiteral("addWithDate"));
    row->addWidget(m_date, 1);
    row->addWidget(addButton);
    layout->addLayout(row);
    auto* noDate = new QPushButton(QStringLiteral("No date (just add to folder)"), page);
    noDate->setObjectName(QStringLiteral("addWithoutDate"));
    layout->addWidget(noDate);
    layout->addStretch(1);
    connect(addButton, &QPushButton::clicked, this,
            [this] { add(m_date->date().toString(QStringLiteral("yyyy-MM-dd"))); });
    connect(noDate, &QPushButton::clicked, this, [this] { add(std::nullopt); });
    m_pages->addWidget(page);
}

void AddToFolderDialog::show(Step step) {
    m_step = step;
    const library::LibraryFolder* folder = nullptr;
    // Finds the chosen folder's name for the titles. With no folder chosen, or an id not in the
    // snapshot, the name stays empty.
    for (const auto& f : m_snapshot->folders)
        if (m_folder && f.id == *m_folder)
            folder = &f;
    const QString name = folder ? q(folder->name) : QString();
    switch (step) {
        case Step::Folder:
            m_title->setText(QStringLiteral("Add to Folder?"));
            m_pages->setCurrentIndex(0);
            break;
        case Step::Recordings:
            m_title->setText(QStringLiteral("Pick Recordings: %1").arg(name));
            m_pages->setCurrentIndex(1);
            fillRecordings();
            m_search->setFocus();
            break;
        case Step::Date: {
            m_title->setText(QStringLiteral("Date: %1").arg(name));
            // The existing-date buttons are deleted and rebuilt each time this step is entered,
            // because the chosen folder may have changed since the last time.
            while (QLayoutItem* item = m_dateLabelsLayout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            const auto labels = library::existingDateLabels(m_snapshot->items);
            // Labels come only from the chosen folder. No entry or an empty list hides the
            // "Existing Dates" block and changes the heading for a new date.
            const auto it = m_folder ? labels.find(*m_folder) : labels.end();
            const bool any = it != labels.end() && !it->second.empty();
            if (any) {
                m_dateLabelsLayout->addWidget(
                    new QLabel(QStringLiteral("Existing Dates"), m_dateLabels));
                for (const std::string& label : it->second) {
                    auto* button = new QPushButton(q(label), m_dateLabels);
                    // Each button captures its label by value, so a click adds with exactly that
                    // label.
                    connect(button, &QPushButton::clicked, this, [this, label] { add(q(label)); });
                    m_dateLabelsLayout->addWidget(button);
                }
            }
            m_dateLabels->setVisible(any);
            m_newDateHeading->setText(any ? QStringLiteral("Or create a new date")
                                          : QStringLiteral("Create Date Label"));
            m_pages->setCurrentIndex(2);
            break;
        }
    }
    setWindowTitle(m_title->text());
    setAccessibleName(m_title->text());
    // The back button is hidden on the folder step, the wizard's first page.
    m_back->setVisible(step != Step::Folder);
}

void AddToFolderDialog::chooseFolder(const std::string& folderId) {
    m_folder = folderId;
    // The recordings page is skipped when picks already exist, for example a preselection passed
    // in without a folder.
    show(m_picked.empty() ? Step::Recordings : Step::Date);
}

// Replaces the selection. When the recordings page is showing, the list is rebuilt so its ticks
// match the new ids.
void AddToFolderDialog::setPicked(const std::vector<std::string>& ids) {
    m_picked = ids;
    if (m_step == Step::Recordings)
        fillRecordings();
}

void AddToFolderDialog::goBack() {
    switch (m_step) {
        case Step::Date:
            // From the date step, Back returns to picking only when picking was the entry page,
            // meaning a folder was given and nothing preselected. Every other path returns to
            // folder choice.
            if (m_givenFolder && m_preselected.empty()) {
                show(Step::Recordings);
            } else {
                show(Step::Folder);
            }
            break;
        case Step::Recordings:
            // With a given folder, picking is the first page, so Back closes the dialog as
            // rejected.
            if (m_givenFolder) {
                reject();
            } else {
                show(Step::Folder);
            }
            break;
        case Step::Folder:
            reject();
            break;
    }
}

void AddToFolderDialog::add(const std::optional<QString>& label) {
    // Nothing is emitted without a chosen folder and at least one pick. Ids go out in pick order,
    // and nullopt means no date label.
    if (!m_folder || m_picked.empty())
        return;
    QStringList ids;
    for (const auto& id : m_picked)
        ids << q(id);
    emit addRequested(q(*m_folder), ids, label);
    accept();
}

}  // namespace velmor::ui
