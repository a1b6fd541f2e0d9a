#pragma once

// The screenshot suites' check: the widget's picture must be drawn (more
// than a dozen colours on a 5 px grid), and is written as `fileName` into
// the folder named by VELMOR_SCREENSHOT_DIR (a temporary folder otherwise).

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <set>

namespace velmor::ui_test {

inline void checkAndSaveScreenshot(QWidget& widget, const QString& fileName,
                                   const char* blankMessage = "the tab rendered nearly blank") {
    const QImage image = widget.grab().toImage();
    QVERIFY(!image.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > 12, blankMessage);
    QTemporaryDir temp;
    QString dir = qEnvironmentVariable("VELMOR_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = temp.path();
    QVERIFY(image.save(QDir(dir).filePath(fileName), "PNG"));
}

}  // namespace velmor::ui_test
