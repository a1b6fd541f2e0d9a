/*
 * Turns the counts from adding recordings to the library into a single toast, or none when all
 * three counts are zero. The description joins a sentence about duplicates with a sentence about
 * failures. The title and variant depend on whether anything was added: Success, or Info when some
 * files also failed; Error when nothing was added and something failed; otherwise Info for
 * duplicates only.
 */
#include "ui/app/import_message.h"

#include <QStringList>

namespace velmor::ui {

std::optional<Toast> importMessage(const ImportOutcome& outcome) {
    const int failures = int(outcome.failed.size());
    if (outcome.added == 0 && outcome.existing == 0 && failures == 0) return std::nullopt;

    QStringList parts;
    if (outcome.existing == 1) {
        parts << QStringLiteral("1 recording was already in the library.");
    } else if (outcome.existing > 1) {
        parts << QStringLiteral("%1 recordings were already in the library.").arg(outcome.existing);
    }
    if (failures == 1) {
        parts << QStringLiteral("%1 was not added: %2")
                     .arg(outcome.failed.front().name, outcome.failed.front().message);
    } else if (failures > 1) {
        QStringList names;
        // The failure sentence names at most three files and counts the rest, and gives only the
        // first failure's message: with a, b, c, d and e failing it reads "5 files were not added
        // (a, b, c and 2 more). " followed by a's message.
        for (int i = 0; i < std::min(3, failures); ++i) names << outcome.failed[i].name;
        const QString more =
            failures > 3 ? QStringLiteral(" and %1 more").arg(failures - 3) : QString();
        // The first arg fills %1 with the count; the second fills %2, %3 and %4 in one call.
        parts << QStringLiteral("%1 files were not added (%2%3). %4")
                     .arg(failures)
                     .arg(names.join(QStringLiteral(", ")), more, outcome.failed.front().message);
    }

    Toast toast;
    if (!parts.isEmpty()) toast.description = parts.join(QLatin1Char(' '));
    // Any failure turns a successful add into Info, so the toast does not look like a clean
    // success.
    if (outcome.added > 0) {
        toast.variant = failures > 0 ? ToastVariant::Info : ToastVariant::Success;
        toast.title = (outcome.added == 1 ? QStringLiteral("Added 1 recording")
                                          : QStringLiteral("Added %1 recordings").arg(outcome.added)) +
                      QStringLiteral(" to the library");
    } else if (failures > 0) {
        toast.variant = ToastVariant::Error;
        toast.title = outcome.existing > 0 ? QStringLiteral("Nothing new was added to the library")
                      : failures == 1      ? QStringLiteral("The recording was not added")
                                           : QStringLiteral("The recordings were not added");
    } else {
        toast.variant = ToastVariant::Info;
        toast.title = QStringLiteral("Already in the library");
    }
    return toast;
}

}  // namespace velmor::ui
