// The callback handler: every callback of a button's name runs, in registration order.
#include "ZpFormXml.h"
#include "ZpFrameworkFixture.h"

#include "framework/ZpLambdaInterfaceHandler.h"
#include "support/ZpQtPrinters.h"

#include <QPushButton>

#include <gtest/gtest.h>

// Registers callbacks under button names on an already handled form, clicks each of the three
// buttons once and compares the order in which the callbacks wrote to one list.
TEST(ZpLambdaInterfaceHandler, ButtonRunsItsCallbacksInOrderAndCheckableButtonsRunNone)
{
    ZpLambdaInterfaceHandler handler("about_lambdaHandler", nullptr, nullptr);
    std::unique_ptr<QWidget> form(loadForm(formXml(uiWidget("QPushButton", "about_website")
                                                   + uiWidget("QPushButton", "about_other")
                                                   + uiWidget("QPushButton", "about_toggle", uiProperty("checkable", "bool", "true")))));
    // The form is handled before a callback exists, so those added below have to take effect on
    // buttons the handler already knows.
    handler.handleWidget(form.get());
    QStringList order;
    handler.addOnButtonFunction("about_website", [&order] { order << "first"; });
    handler.addOnButtonFunction("about_website", [&order] { order << "second"; });
    handler.addOnButtonFunction("about_toggle", [&order] { order << "toggle"; });
    handler.addOnPropertyFunction("about_toggle", [&order] { order << "toggle value"; });

    form->findChild<QPushButton*>("about_website")->click();
    form->findChild<QPushButton*>("about_other")->click();
    // This click switches the button on, which counts as a property change: the list gains "toggle
    // value" and "toggle" stays out.
    form->findChild<QPushButton*>("about_toggle")->click();
    EXPECT_EQ(order, QStringList({"first", "second", "toggle value"}));
}
