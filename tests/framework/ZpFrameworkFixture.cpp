// Test support for the handler framework (see ZpFrameworkFixture.h).
#include "ZpFrameworkFixture.h"

#include "framework/ZpUiLoader.h"

#include <QBuffer>

// Puts widget XML into a complete Qt Designer form, loads such text with the program's own loader,
// and starts each framework test with a built window and a log read up to that point.
QByteArray formXml(const QByteArray& widgets)
{
    // The children of a form without layout keep the document's order.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n<class>Form</class>\n"
           "<widget class=\"QWidget\" name=\"Form\">\n"
           + widgets
           + "\n</widget>\n<customwidgets>\n"
             "<customwidget><class>ZpColorButton</class><extends>QPushButton</extends></customwidget>\n"
             "<customwidget><class>ZpFalloffControl</class><extends>QWidget</extends></customwidget>\n"
             "<customwidget><class>ZpVec3Control</class><extends>QWidget</extends></customwidget>\n"
             "</customwidgets>\n<resources/>\n<connections/>\n</ui>\n";
}

QWidget* loadForm(const QByteArray& xml)
{
    // QBuffer takes a pointer to a modifiable array, so the const argument is copied first.
    QByteArray data = xml;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    ZpUiLoader loader;
    return loader.load(&buffer, nullptr);
}

void ZpFrameworkTest::SetUp()
{
    ZpWindowTest::SetUp();
    buildWindow();
    // Passes over the lines logged while the window was built.
    newLogLines();
}
