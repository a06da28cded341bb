// Main-window test fixture.
#include "ZephranWindowFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"

// Puts files into the test's data folder and ties preference changes to the window. A failed
// ASSERT_TRUE here leaves only this function; the calling test goes on.
void ZephranWindowTest::write(const QString& relative, const QByteArray& content) const
{
    ASSERT_TRUE(folder->write(relative, content)) << relative.toStdString();
}

void ZephranWindowTest::reactToPreferencesLikeTheCommandModule()
{
    Zephran* w = window.get();
    // Needs a built window. With the window as context object, the connection ends when the window
    // is destroyed.
    QObject::connect(w->preferences, &ZpProperties::signalChanged, w, [w](const QString& name) {
        static const QStringList views = {"logView", "historyView", "sceneView", "inspectorView",
                                          "bakeView", "toolOptionsView", "symmetryOptionsView"};
        const bool value = w->preferences->getBoolS(name);
        if (views.contains(name))
            w->interface->showView(name, value);
        else if (name == "showToolbar")
            w->interface->showShelves(value);
        else if (name == "showKeys")
            w->interface->setHelperVisible(value);
        w->interface->preferencesChanged();
    });
}
