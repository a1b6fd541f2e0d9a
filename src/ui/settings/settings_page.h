#pragma once

// "/settings": edits the settings record through SettingsAccess. Five
// collapsible sections (Appearance, Viewer, Analysis with the expert fault
// thresholds, Annotations, Recordings), one control per key, a reset per
// section and "Reset All". Every control writes its key at once through
// updateGroup; the controls follow the record (including changes made
// elsewhere, such as the viewer's own Y-scale choice) without writing back.
//
// The "Library" line of the Recordings section shows the library's count
// and size once it has loaded ("..." before); watchLibrary() connects it to
// the recording library, which the page then loads.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/settings/settings.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace velmor::store {
class LibraryStore;
}

namespace velmor::ui {

class SettingsAccess;
class SettingsSection;

struct LibraryUsage {
    long long count = 0;
    long long totalBytes = 0;
};

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(SettingsAccess& settings, QWidget* parent = nullptr);
    ~SettingsPage() override;

    // The library line: nothing shows "...".
    void setLibraryUsage(std::optional<LibraryUsage> usage);
    // When the platform may clear the app data, the note says so.
    void setStoragePersistent(bool persistent);
    // Follows the library's state from now on and loads it.
    void watchLibrary(store::LibraryStore& library);

    QPushButton* resetAllButton() const { return m_resetAll; }
    SettingsSection* section(const QString& title) const;
    QLabel* libraryLine() const { return m_library; }
    QLabel* storageNote() const { return m_note; }

private:
    using Refresh = std::function<void(const settings::Settings&)>;
    struct Row;
    QWidget* addRow(SettingsSection& section, const QString& label, QWidget* control,
                    const QString& description);
    class SettingCombo* addSelect(SettingsSection& section, const QString& label, const char* group,
                                  const char* key,
                                  const std::vector<std::pair<QString, QString>>& options,
                                  const QString& description, bool integerValues = false);
    void addSlider(SettingsSection& section, const QString& label, const char* group,
                   const char* key, double min, double max, double step, const QString& unit,
                   const QString& description);
    void addCheck(SettingsSection& section, const QString& label, const char* group,
                  const char* key, const QString& description);
    void addNumber(SettingsSection& section, const QString& label, const char* group,
                   const char* key, double min, double max, double step, bool whole,
                   const QString& description);
    void addThreshold(SettingsSection& section, const QString& label, const char* key, double min,
                      double max, double step, const QString& unit, const QString& description);
    SettingsSection* addSection(const QString& title, bool open, const char* resetGroup);
    void buildAppearance();
    void buildViewer();
    void buildAnalysis();
    void buildAnnotations();
    void buildRecordings();
    void refresh();

    SettingsAccess& m_settings;
    QWidget* m_content;
    QPushButton* m_resetAll;
    QLabel* m_library = nullptr;
    QLabel* m_note = nullptr;
    std::vector<SettingsSection*> m_sections;
    std::vector<Refresh> m_refreshers;
    std::function<void()> m_unwatch;
    bool m_persistent = true;
};

}  // namespace velmor::ui
