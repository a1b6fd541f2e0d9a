/*
 * Provides test doubles and fixture writers for the interface suites. FakeBridge records every
 * dialog request, external open and title change, and it answers each dialog from a queue that the
 * test fills beforehand. The free functions build a small COMTRADE configuration and matching
 * ASCII data in memory. They write these either as a .cfg/.dat pair or as one .cff file, and in
 * both cases configText and dataText get the same sample count.
 */
#pragma once

// Shared pieces of the interface suites: a desktop bridge that answers from a
// script instead of showing native dialogs, and small recording files.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <deque>
#include <optional>

#include "ui/app/desktop_bridge.h"

namespace velmor::ui::test {

// Each dialog call appends its options to openCalls or saveCalls before answering. A test can
// therefore check what was asked even after the answer queue has run dry and the call has returned
// nullopt.
class FakeBridge : public DesktopBridge {
public:
    std::deque<std::optional<QStringList>> openAnswers;  // next answers; empty: cancel
    // Queued answers for showSaveDialog, used front first. A queued nullopt and an empty queue
    // both come back to the caller as nullopt.
    std::deque<std::optional<QString>> saveAnswers;
    QList<OpenDialogOptions> openCalls;
    QList<SaveDialogOptions> saveCalls;
    QList<QUrl> opened;
    QString title;

    std::optional<QStringList> showOpenDialog(const OpenDialogOptions& options) override {
        openCalls << options;
        if (openAnswers.empty()) return std::nullopt;
        // The answer is copied out before pop_front, because front() refers to the element that
        // pop_front destroys.
        auto answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    std::optional<QString> showSaveDialog(const SaveDialogOptions& options) override {
        saveCalls << options;
        if (saveAnswers.empty()) return std::nullopt;
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    // Only recorded, so a test can assert which links were opened and which title was set last;
    // nothing is shown.
    void openExternal(const QUrl& url) override { opened << url; }
    void setWindowTitle(const QString& text) override { title = text; }
};

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // qFatal stops the whole test process at once, so no test carries on with a file that was
    // never written.
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

// A configuration with two analog and one digital channel, station "Bay 3",
// `samples` ASCII samples at 1 kHz.
inline QByteArray configText(int samples) {
    // Configuration lines in order: station header, channel counts (3 in all, 2 analog, 1
    // digital), the two analog channel lines, the digital line, 50 Hz line frequency, one sampling
    // rate of 1000 Hz with the given sample count, start and trigger stamps 10 ms apart, ASCII
    // format and a time multiplier of 1.
    return QByteArray("Bay 3,Relay 9,1999\n3,2A,1D\n"
                      "1,IA,A,,A,0.01,0,0,-32767,32767,1,1,S\n"
                      "2,VA,A,,kV,0.001,0,0,-32767,32767,1,1,P\n"
                      "3,Trip,,,0\n50\n1\n1000,") +
           QByteArray::number(samples) +
           "\n01/01/2024,00:00:00.000000\n01/01/2024,00:00:00.010000\nASCII\n1\n";
}

inline QByteArray dataText(int samples) {
    QByteArray data;
    // About 24 bytes per row is reserved up front; a longer row only costs a reallocation.
    data.reserve(samples * 24);
    for (int i = 1; i <= samples; ++i) {
        // Sample i, counted from 1, gets timestamp (i−1)·1000, so row 1 is at 0 and row 20 at
        // 19000. The first analog column cycles 1..499 then 0, and the second 0 down to −299. The
        // digital column is 0 on odd rows and 1 on even ones.
        data += QByteArray::number(i) + ',' + QByteArray::number((i - 1) * 1000) + ',' +
                QByteArray::number(i % 500) + ',' + QByteArray::number(-(i % 300)) + ',' +
                QByteArray(i % 2 ? "0" : "1") + '\n';
    }
    return data;
}

// Writes {stem}.cfg and {stem}.dat into `folder`; returns the .cfg path.
inline QString writePair(const QString& folder, const QString& stem, int samples = 20) {
    writeFile(folder + '/' + stem + ".cfg", configText(samples));
    writeFile(folder + '/' + stem + ".dat", dataText(samples));
    return folder + '/' + stem + ".cfg";
}

// Same content as writePair, but in one .cff file: the configuration section comes first and the
// data section second, each behind its file type header line.
inline QString writeCff(const QString& folder, const QString& stem, int samples = 20) {
    const QString path = folder + '/' + stem + ".cff";
    writeFile(path, "--- file type: CFG ---\n" + configText(samples) + "--- file type: DAT ---\n" +
                        dataText(samples));
    return path;
}

}  // namespace velmor::ui::test
