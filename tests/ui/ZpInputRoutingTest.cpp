// Wheel and typing routing: a value control under the pointer lets the wheel scroll its panel unless it
// has the focus, and the widgets that take typing are told apart from those that leave keys to the view.
#include "ui/ZpInputRouting.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// A wheel notch away from the user (a step up) over the widget's centre.
void wheel(QWidget* widget, int notches = 1)
{
    const QPoint local = widget->rect().center();
    // Qt counts 120 units of angle for one notch of a usual wheel, and a positive value means away
    // from the user. A negative count of notches would turn it the other way.
    QWheelEvent event(QPointF(local), QPointF(widget->mapToGlobal(local)), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

void settle()
{
    // Handling one event can post others, as showing and laying out a window do, so a single pass
    // may not be enough.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A panel taller than its scroll area, scrolled half-way, with value controls in the middle.
struct Panel
{
    Panel()
    {
        // Installed before the controls exist, because the guard changes their focus policy when
        // they are polished. Controls polished earlier would keep the policy that lets the wheel
        // give them focus.
        ZpWheelGuard::install();
        area.resize(300, 200);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        // With 300 pixels above the controls and 600 below, the page is far taller than the 200
        // pixels of the area. There is room to scroll both ways while a control is in view.
        column->addSpacing(300);
        spin = new QSpinBox(page);
        spin->setRange(0, 100);
        spin->setValue(10);
        slider = new QSlider(Qt::Horizontal, page);
        slider->setRange(0, 100);
        slider->setValue(50);
        combo = new QComboBox(page);
        combo->addItems({"a", "b", "c"});
        combo->setCurrentIndex(1);
        for (QWidget* w : std::initializer_list<QWidget*>{spin, slider, combo})
            column->addWidget(w);
        column->addSpacing(600);
        // The area takes ownership of the page, and the page owns the controls. The plain pointers
        // below are valid as long as the Panel is.
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.show();
        // A widget has the keyboard focus only in the active window, so without this the
        // hasFocus() checks would mean nothing.
        QApplication::setActiveWindow(&area);
        settle();
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
        area.ensureWidgetVisible(spin);
        settle();
    }
    int scroll() const { return area.verticalScrollBar()->value(); }

    QScrollArea area;
    QSpinBox* spin = nullptr;
    QSlider* slider = nullptr;
    QComboBox* combo = nullptr;
};

} // namespace

TEST(InputRouting, TheWheelScrollsThePanelOverAControlWithoutFocus)
{
    Panel panel;
    struct Case
    {
        const char* name;
        QWidget* control;
        // A function rather than a number, since the value is read both before and after the wheel
        // turns.
        std::function<int()> value;
    };
    const Case cases[] = {
        {"spin box", panel.spin, [&] { return panel.spin->value(); }},
        {"slider", panel.slider, [&] { return panel.slider->value(); }},
        {"combo box", panel.combo, [&] { return panel.combo->currentIndex(); }},
    };
    for (const Case& c : cases) {
        // Polishing took the wheel's power to focus the control.
        EXPECT_EQ(c.control->focusPolicy(), Qt::StrongFocus) << c.name;
        // Takes the focus away from the controls. The panel is shared by all cases and each one
        // scrolls it, so the next line brings the control back into view.
        panel.area.setFocus();
        panel.area.ensureWidgetVisible(c.control);
        settle();
        const int value = c.value();
        const int scroll = panel.scroll();
        // At 0 the panel couldn't scroll further up, and the check that it moved would fail for
        // the wrong reason.
        ASSERT_GT(scroll, 0) << c.name;
        wheel(c.control);
        EXPECT_EQ(c.value(), value) << c.name;
        EXPECT_LT(panel.scroll(), scroll) << c.name;
        EXPECT_FALSE(c.control->hasFocus()) << c.name;
    }
}

TEST(InputRouting, AFocusedControlTakesTheWheel)
{
    Panel panel;
    // The opposite of the test above: with focus the spin box steps from 10 to 11, and the panel
    // must not move as well.
    panel.spin->setFocus();
    settle();
    ASSERT_TRUE(panel.spin->hasFocus());
    const int scroll = panel.scroll();
    wheel(panel.spin);
    EXPECT_EQ(panel.spin->value(), 11);
    EXPECT_EQ(panel.scroll(), scroll);
}

TEST(InputRouting, OutsideAScrollAreaTheWheelLeavesAnUnfocusedControlAlone)
{
    ZpWheelGuard::install();
    QWidget window;
    auto* spin = new QDoubleSpinBox(&window);
    spin->setValue(2.0);
    auto* other = new QPushButton("x", &window);
    other->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    // Gives the focus to another widget, as the spin box could otherwise get it when the window is
    // activated. With focus, the notch would take it from 2.0 to 3.0.
    other->setFocus();
    settle();
    wheel(spin);
    EXPECT_EQ(spin->value(), 2.0);
}

TEST(InputRouting, WidgetsThatTakeTyping)
{
    // The window is never shown and nothing has focus: the answer depends on the kind of widget
    // and on whether it is read-only.
    QWidget window;
    auto* line = new QLineEdit(&window);
    auto* readOnlyLine = new QLineEdit(&window);
    readOnlyLine->setReadOnly(true);
    auto* spin = new QSpinBox(&window);
    auto* editableCombo = new QComboBox(&window);
    editableCombo->setEditable(true);
    auto* combo = new QComboBox(&window);
    auto* keys = new QKeySequenceEdit(&window);
    auto* text = new QPlainTextEdit(&window);
    auto* log = new QPlainTextEdit(&window);
    log->setReadOnly(true);
    auto* check = new QCheckBox(&window);
    auto* button = new QPushButton(&window);
    struct Case
    {
        const char* name;
        const QWidget* widget;
        bool typing;
    };
    // Compound controls are also tested through their inner line edit, because that is the widget
    // typing reaches. If findChild() found none, the row would fail: the pointer would be null,
    // and the last row says null takes no typing.
    const Case cases[] = {
        {"line edit", line, true},
        {"read-only line edit", readOnlyLine, false},
        {"spin box", spin, true},
        {"spin box's own line edit", spin->findChild<QLineEdit*>(), true},
        {"editable combo box's line edit", editableCombo->lineEdit(), true},
        {"plain combo box", combo, false},
        {"key sequence edit's editor", keys->findChild<QLineEdit*>(), true},
        {"text edit", text, true},
        {"read-only log", log, false},
        {"check box", check, false},
        {"push button", button, false},
        {"window", &window, false},
        {"nothing", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zpTakesTyping(c.widget), c.typing) << c.name;
}
