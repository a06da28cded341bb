// The dialog host: return values of the bottom buttons, buttons that reach the handler instead, the
// Escape key, the title-bar close, the default button and the placement over the parent.
#include "ZpFrameworkFixture.h"
#include "ZpModalScript.h"

#include "framework/ZpDialog.h"
#include "support/ZpQtPrinters.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using DialogTest = ZpFrameworkTest;

// Bottom row: "apply" (2, stays open), a stretch, "ok" (1), "cancel" (0).
void addButtons(ZpDialog& dialog)
{
    dialog.addBottomButton("Apply", "apply", 2, false);
    dialog.addBottomStretch();
    dialog.addBottomButton("OK", "ok", 1, true);
    dialog.addBottomButton("Cancel", "cancel", 0, true);
}

} // namespace

TEST_F(DialogTest, EndingButtonsReturnTheirValueAndOthersReachTheHandler)
{
    struct Case
    {
        const char* press;
        int result;
    };
    for (const Case c : {Case{"ok", 1}, Case{"cancel", 0}}) {
        ZpDialog dialog("Test", false, false, nullptr);
        addButtons(dialog);
        RecordingHandler handler("handler", connection);
        handler.handleWidget(&dialog);
        ZpModalScript script([&](ZpDialog* d) {
            // Escape and a button that does not end the dialog leave it open.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(d, &escape);
            EXPECT_TRUE(clickButton(d, "apply"));
            EXPECT_TRUE(d->isVisible());
            EXPECT_TRUE(clickButton(d, c.press));
        });
        EXPECT_EQ(dialog.exec(), c.result) << c.press;
        EXPECT_TRUE(script.ran);
        // Only the button that stays open is bound; the ending ones never reach the handler.
        EXPECT_EQ(handler.calls, QStringList({"onButtonBroadCast apply", "onButton apply"})) << c.press;
    }
}

TEST_F(DialogTest, TitleBarCloseEndsWithZero)
{
    ZpDialog dialog("Test", true, false, nullptr);
    addButtons(dialog);
    ZpModalScript script([](ZpDialog* d) { d->close(); });
    EXPECT_EQ(dialog.exec(), 0);
}

TEST_F(DialogTest, BottomRowKeepsCallOrderAndOneDefault)
{
    ZpDialog dialog("Test", false, false, nullptr);
    addButtons(dialog);
    QStringList order;
    for (int i = 0; i < dialog.bottomLayout->count(); ++i) {
        QWidget* w = dialog.bottomLayout->itemAt(i)->widget();
        order << (w ? w->objectName() : QString("stretch"));
    }
    EXPECT_EQ(order, QStringList({"apply", "stretch", "ok", "cancel"}));

    dialog.setBottomDefaultButton("ok");
    EXPECT_TRUE(dialog.findChild<QPushButton*>("ok")->isDefault());
    dialog.setBottomDefaultButton("none");
    for (QPushButton* b : dialog.bottomButtons)
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
    EXPECT_TRUE(dialog.findChild<QPushButton*>("ok")->property("ignoredByInterfaceHandler").toBool());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("apply")->property("ignoredByInterfaceHandler").isValid());
}

TEST_F(DialogTest, OpensCentredOverItsParentAndLoadsItsForm)
{
    QWidget parent;
    parent.setGeometry(100, 200, 800, 600);
    ZpDialog dialog("Test", false, false, &parent);
    EXPECT_EQ(dialog.x(), 100 + (800 - dialog.width()) / 2);
    EXPECT_EQ(dialog.y(), 200 + (600 - dialog.height()) / 2);

    ASSERT_TRUE(folder->write("ui/form.ui", formXml("<widget class=\"QSpinBox\" name=\"value\"/>")));
    EXPECT_TRUE(dialog.load("ui/form.ui"));
    EXPECT_NE(dialog.getWidget()->findChild<QWidget*>("value"), nullptr);
    // A missing form still gives a dialog with an empty body.
    EXPECT_FALSE(dialog.load("ui/missing.ui"));
    EXPECT_NE(dialog.getWidget(), nullptr);
}
